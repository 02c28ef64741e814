#include "companion/run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "companion/startup.h"
#include "dialogs/return_to_editor.h"
#include "handoff/handoff_files.h"
#include "handoff/session.h"
#include "host/host_files.h"
#include "host/shown_name.h"
#include "machine/sjis.h"

namespace zrk {

bool started_by_editor(const Machine& machine) {
    return machine.Peek(kHandOffByte) == kStartMark;
}

ProgramEnd started_by_hand_end(const std::string& memory_path) {
    ProgramEnd end;
    end.kind = ProgramEnd::Kind::kByHand;
    end.status = 1;
    end.stdout_text = sjis_to_utf8(kStartEditorMessage) + "\n";
    end.message = "started by hand: the machine memory " + host::shown_name(memory_path) +
                  " holds no start mark; start the score editor (ZRK.EXE, or zrk-editor "
                  "save|load|make), which starts the file companion";
    return end;
}

ProgramEnd run_companion(Machine& machine, const std::string& memory_path) {
    // A hand-back that was cut short is completed before anything reads
    // the hand-off files.
    recover_cut_short_writes(machine, memory_path);
    std::error_code ec;
    const std::filesystem::path memory_file = std::filesystem::absolute(memory_path, ec);
    const std::string memory_host_path = ec ? memory_path : memory_file.string();
    std::vector<std::string> running_files{memory_host_path};
    // The editor is one of them: the companion hands back to it, so a score
    // written over it would leave nothing to hand back to.
    for (const char* name : {kHelperFileName, kPictureFileName, kStateFileName, kTrack0ImageName,
                             kTrack1ImageName, kEditorProgramName}) {
        std::string host_path;
        if (machine.dos().host_path(name, host_path, false) == DosStatus::kOk)
            running_files.push_back(host_path);
    }
    machine.dos().set_running_files(std::move(running_files));
    Session session(machine);
    ProgramEnd end;
    try {
        StartUp(session);
    } catch (const ProgramEnd& e) {
        end = e;
    } catch (const std::exception& e) {
        end.kind = ProgramEnd::Kind::kStop;
        end.status = 2;
        end.message = std::string("internal error: ") + e.what();
    }
    machine.CloseAll();
    // A run that ends before the hand-back says what it left on the disks,
    // so that "nothing was written" is only said when it is true.
    const bool cut_short =
        end.kind == ProgramEnd::Kind::kHostClosed || end.kind == ProgramEnd::Kind::kNoMoreInput;
    if (cut_short || (end.kind == ProgramEnd::Kind::kStop && machine.dos().changed_anything())) {
        end.message += (end.message.empty() ? "" : "; ") + machine.dos().changes_summary();
    }
    if (end.kind == ProgramEnd::Kind::kByHand) end = started_by_hand_end(memory_path);
    if (end.kind == ProgramEnd::Kind::kStartProgram) {
        // The memory file's bytes go to the disk now, its folder with the
        // hand-off set's renames below: one flush of the folder for both.
        std::string error;
        if (!machine.memory().save_file(memory_path, error, host::Durability::kFolderLater)) {
            end.kind = ProgramEnd::Kind::kStop;
            end.status = 2;
            end.message = "cannot write the machine memory file: " + error;
        } else {
            machine.dos().note_unflushed_folder(host::dirname_of(memory_host_path));
        }
    }
    // Whatever the end, what this run changed is on the disk before the
    // program ends or starts the editor.
    machine.dos().finish_writes();
    return end;
}

int finish_run(const ProgramEnd& end) {
    switch (end.kind) {
        case ProgramEnd::Kind::kStartProgram: {
            std::fflush(nullptr);
            const char* argv[] = {end.program.c_str(), nullptr};
            ::execv(end.program.c_str(), const_cast<char* const*>(argv));
            std::cerr << "zrkfile: cannot start " << end.program << ": " << std::strerror(errno)
                      << "\n";
            return 2;
        }
        case ProgramEnd::Kind::kByHand:
            std::cout << end.stdout_text << std::flush;
            if (!end.message.empty()) std::cerr << "zrkfile: " << end.message << "\n";
            return end.status;
        case ProgramEnd::Kind::kStop:
        case ProgramEnd::Kind::kNoMoreInput:
        case ProgramEnd::Kind::kHostClosed:
            if (!end.message.empty()) std::cerr << "zrkfile: " << end.message << "\n";
            return end.status;
    }
    return 2;
}

}  // namespace zrk
