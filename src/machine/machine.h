// The emulated machine: memory, text and graphics screens, pointer, keyboard,
// buzzer, DOS over the drive map, the helper area and the resident player.
// The companion reaches the machine only through the services below, named as
// the companion's own code names them. Frontends attach through MachineHost.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "machine/graphics.h"
#include "machine/helper.h"
#include "machine/input.h"
#include "machine/memory.h"
#include "machine/player.h"
#include "machine/program_end.h"
#include "machine/text_screen.h"

namespace zrk {

class Machine;

enum class InputRead { kKey, kButton };

// What a frontend offers the machine. Every read of the keyboard or of a
// pointer button is a poll: `before_read` may feed input into the machine
// (and may wait for host input for a short slice, so that waiting costs next
// to no processor time); `after_read` sees what the read returned.
class MachineHost {
public:
    virtual ~MachineHost() = default;
    virtual void before_read(Machine& machine, InputRead what) = 0;
    virtual void after_read(Machine& machine, InputRead what, int value) = 0;
    virtual void buzzer(bool on) = 0;
    // A pause of that many empty loop rounds of the original program.
    virtual void pause(int loop_rounds) = 0;
};

// A host that feeds nothing and waits for nothing (unit tests of code that
// reads no input).
class NullHost : public MachineHost {
public:
    void before_read(Machine&, InputRead) override {}
    void after_read(Machine&, InputRead, int) override {}
    void buzzer(bool) override {}
    void pause(int) override {}
};

inline constexpr int kFileNumbers = 16;

// The machine memory file: the path in ZRK_MACHINE, or MACHINE.RAM of the
// current directory.
std::string machine_memory_path(const std::string& cwd);

// What a run that was killed left half done, undone at the next start of
// either program: the hand-off set and a replaced file's backup (the DOS
// journals), and the temporary files of an unfinished memory file write.
void recover_cut_short_writes(Machine& machine, const std::string& memory_path);

class Machine {
public:
    Machine(DriveMap drives, std::string cwd);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void attach_host(MachineHost* host) { host_ = host ? host : &null_host_; }
    MachineHost& host() { return *host_; }

    // Fills the device-code table at 0060:006C from the drive map; done when
    // the machine starts, after the memory file was loaded.
    void fill_device_code_table();

    // --- Parts for frontends and tests ---
    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    TextScreen& text() { return text_; }
    const TextScreen& text() const { return text_; }
    Graphics& graphics() { return graphics_; }
    const Graphics& graphics() const { return graphics_; }
    Pointer& pointer() { return pointer_; }
    const Pointer& pointer() const { return pointer_; }
    Keyboard& keyboard() { return keyboard_; }
    Dos& dos() { return dos_; }
    const Dos& dos() const { return dos_; }
    Helper& helper() { return helper_; }
    ResidentPlayer& player() { return player_; }
    bool buzzer_on() const { return buzzer_on_; }
    int beep_count() const { return beep_count_; }

    // --- Text screen ---
    void Locate(int col, int row) { text_.locate(col, row); }
    void PrintText(std::string_view text, bool new_line = false);
    void PrintBlanks(int n);
    // The pattern with its run of "#" replaced by the value rounded to a whole
    // number and right-aligned in that many cells; a value too wide for the
    // run is printed whole after a "%".
    void PrintFormatted(std::string_view pattern, double value);
    void SetTextAttr(int code) { text_.set_attr_code(code); }
    void SetAreaAttr(int col1, int row1, int col2, int row2, int code);
    void SetScrollWindow(int first_row, int rows) { text_.set_scroll_window(first_row, rows); }
    void ClearText() { text_.clear(); }
    void ClearGraphics() { graphics_.clear_active(); }
    void ClearBoth() {
        ClearText();
        ClearGraphics();
    }
    std::uint8_t ReadCellChar(int col, int row) const { return text_.char_at(col, row); }
    std::uint8_t ReadCellAttr(int col, int row) const { return text_.attr_at(col, row); }
    void WriteCellAttr(int col, int row, std::uint8_t value) { text_.set_attr(col, row, value); }

    // --- Graphics ---
    void DrawLine(int x1, int y1, int x2, int y2, int colour) {
        graphics_.draw_line(x1, y1, x2, y2, colour);
    }
    void DrawBox(int x1, int y1, int x2, int y2, int colour) {
        graphics_.draw_box(x1, y1, x2, y2, colour);
    }
    void FillBox(int x1, int y1, int x2, int y2, int colour) {
        graphics_.fill_box(x1, y1, x2, y2, colour);
    }
    void PaintTiled(int x, int y, std::span<const std::uint8_t> tile, int border) {
        graphics_.paint_tiled(x, y, tile, border);
    }
    // Loads a file of raw plane bytes (a last byte 1A dropped) into the
    // graphics planes; bytes beyond the planes are not read. A file that
    // cannot be read stops the run with a message naming it.
    void LoadPlaneImage(std::string_view dos_name);
    void RollGraphics(int dy, int dx) { graphics_.roll(dy, dx); }
    void SetGraphicScreen(int mode, int screen_switch, int active, int display) {
        graphics_.set_screen(mode, screen_switch, active, display);
    }

    // --- Pointer ---
    void PointerInit() { pointer_.init(); }
    void PointerReset() { pointer_.reset(); }
    void PointerShape(int hot_x, int hot_y, std::span<const std::uint8_t> bits);
    void PointerShow() { pointer_.show(); }
    void PointerHide() { pointer_.hide(); }
    void PointerMoveTo(int x, int y) { pointer_.move_to(x, y); }
    int PointerX() const { return pointer_.x(); }
    int PointerY() const { return pointer_.y(); }
    int PointerButton(int button);  // a poll

    // --- Keyboard and sound ---
    std::string ReadKey();  // a poll; one character or the empty text
    void Buzzer(bool on);
    void Pause(int loop_rounds) { host_->pause(loop_rounds); }

    // --- Absolute memory ---
    std::uint8_t Peek(SegOff at) const { return memory_.read_u8(at); }
    void Poke(SegOff at, std::uint8_t value) { memory_.write_u8(at, value); }

    // --- DOS ---
    // Reads a whole file of at most `max_bytes` as a memory image or text
    // (with `prefix_only`, the first `max_bytes` of a longer one); a missing,
    // unreadable or larger file stops the run with a message that names it.
    std::vector<std::uint8_t> ReadFileOrStop(std::string_view dos_name, std::string_view what,
                                             std::uint64_t max_bytes, bool prefix_only = false);
    // Sequential output files by file number (1 to 15). Each returns the
    // DOS status; the companion decides what a failure means.
    DosStatus OpenOutput(int number, std::string_view dos_name);
    // Gives an output file opened elsewhere (the batch converter's host
    // files) a file number.
    void AttachOutput(int number, std::unique_ptr<DosOutputFile> file);
    DosStatus WriteBytes(int number, std::string_view bytes);
    DosStatus WriteLine(int number, std::string_view text);
    DosStatus CloseFile(int number);  // adds the byte 1A
    DosStatus CloseAll();
    bool FileOpen(int number) const;
    DosStatus Rename(std::string_view from, std::string_view to) { return dos_.rename(from, to); }
    DosStatus Delete(std::string_view dos_name) { return dos_.remove(dos_name); }
    // Prints the entries matching a pattern from the cursor: a header row,
    // two 40-column slots a row, and a free-space line.
    void ListDirectory(std::string_view pattern);
    // Replaces this program by the named program file of the current
    // directory: never returns.
    [[noreturn]] void StartProgram(std::string_view dos_name);
    // A failure that no check foresaw: stops the run with status 2.
    [[noreturn]] void Stop(std::string message);

    // --- Helper area ---
    void CallHelper(std::uint16_t entry) { helper_.call(entry); }

private:
    Memory memory_;
    TextScreen text_;
    Graphics graphics_;
    Pointer pointer_;
    Keyboard keyboard_;
    Dos dos_;
    ResidentPlayer player_;
    Helper helper_;
    NullHost null_host_;
    MachineHost* host_ = &null_host_;
    std::array<std::unique_ptr<DosOutputFile>, kFileNumbers> files_{};
    bool buzzer_on_ = false;
    int beep_count_ = 0;
};

}  // namespace zrk
