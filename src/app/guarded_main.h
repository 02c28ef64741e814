// The entry both programs share: anything that escapes their work (a failed
// allocation, say) ends the program with a message and the status of a stop,
// never with an abort.
#pragma once

#include <exception>
#include <iostream>

namespace zrk {

inline int guarded_main(int argc, char** argv, int (*run)(int, char**)) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": internal error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << argv[0] << ": internal error\n";
    }
    return 2;
}

}  // namespace zrk
