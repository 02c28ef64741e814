// What the window and the terminal hosts share: a mouse button held for the
// program until it reads it, and the keys that move and click the pointer.
#pragma once

#include "frontends/pacing.h"
#include "frontends/pointer_keys.h"
#include "machine/machine.h"

namespace zrk {

class PointerHost : public MachineHost {
public:
    // A read of the buttons takes what the latch held for it, and lets the
    // pointer keys go on to their next click.
    void after_read(Machine& machine, InputRead what, int) override {
        if (what != InputRead::kButton) return;
        latch_.after_button_read(machine.pointer());
        pointer_keys_.after_button_read();
    }

protected:
    ButtonLatch latch_;
    PointerKeys pointer_keys_;
};

}  // namespace zrk
