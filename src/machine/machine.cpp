/*
 * Ties the parts of the emulated machine together: screens, player and helper work on the one
 * memory built first, and the services here pass calls on to them. Input is polled through the
 * attached host, which gets a turn before and after each read. Output files live in a table
 * indexed by file number, and writing or closing goes through that table. A run ends by throwing a
 * ProgramEnd, either to hand over to another program or to report a failure, so whatever runs the
 * machine has to catch it.
 */
#include "machine/machine.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "machine/listing.h"

namespace zrk {

// An empty ZRK_MACHINE counts as unset.
std::string machine_memory_path(const std::string& cwd) {
    if (const char* path = std::getenv("ZRK_MACHINE"); path && *path) return path;
    return cwd + "/MACHINE.RAM";
}

void recover_cut_short_writes(Machine& machine, const std::string& memory_path) {
    // The memory file's leftovers are looked for in the scan that looks for
    // the replacements' own, when both are in the current directory.
    machine.dos().recover_replacements(memory_path);
}

Machine::Machine(DriveMap drives, std::string cwd)
    : text_(memory_),
      graphics_(memory_),
      dos_(std::move(drives), std::move(cwd)),
      player_(memory_),
      helper_(memory_, dos_, player_) {}

// Loading a memory file replaces all of memory, so codes written before it would be lost. Drive 2,
// counting from 0, lands at 0060:006E.
void Machine::fill_device_code_table() {
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const SegOff cell{kDeviceCodeTable.segment,
                          static_cast<std::uint16_t>(kDeviceCodeTable.offset + drive)};
        memory_.write_u8(cell, dos_.device_code(drive));
    }
}

void Machine::PrintText(std::string_view text, bool new_line) {
    text_.print(text);
    if (new_line) text_.new_line();
}

void Machine::PrintBlanks(int n) {
    if (n > 0) text_.print(std::string(static_cast<std::size_t>(n), ' '));
}

void Machine::PrintFormatted(std::string_view pattern, double value) {
    const auto first = pattern.find('#');
    if (first == std::string_view::npos) {
        text_.print(pattern);
        return;
    }
    auto last = first;
    while (last < pattern.size() && pattern[last] == '#') ++last;
    const auto width = last - first;
    // Rounded half away from zero, as the figures of a formatted print are.
    const long rounded = std::lround(value);
    std::string digits = std::to_string(rounded);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), ' ');
    } else if (digits.size() > width) {
        digits.insert(0, 1, '%');
    }
    std::string out(pattern.substr(0, first));
    out += digits;
    out += pattern.substr(last);
    text_.print(out);
}

void Machine::SetAreaAttr(int col1, int row1, int col2, int row2, int code) {
    text_.set_area_attr(col1, row1, col2, row2, attribute_for_code(code));
}

void Machine::LoadPlaneImage(std::string_view dos_name) {
    // One byte more than the planes hold, for a last byte 1A; what lies
    // beyond is never read, let alone copied.
    std::vector<std::uint8_t> bytes =
        ReadFileOrStop(dos_name, "start-up picture", kPlaneMemoryBytes + 1, true);
    if (!bytes.empty() && bytes.back() == 0x1A) bytes.pop_back();
    graphics_.load_plane_image(bytes);
}

// Surplus bytes are ignored, and a short span leaves the remaining bytes as a fresh shape has
// them.
void Machine::PointerShape(int hot_x, int hot_y, std::span<const std::uint8_t> bits) {
    PointerShapeBits shape;
    shape.hot_x = hot_x;
    shape.hot_y = hot_y;
    for (std::size_t i = 0; i < shape.bits.size() && i < bits.size(); ++i) shape.bits[i] = bits[i];
    pointer_.set_shape(shape);
}

int Machine::PointerButton(int button) {
    // The host comes first because it may feed the very press that the next line reads.
    host_->before_read(*this, InputRead::kButton);
    const int value = pointer_.button(button) ? 1 : 0;
    host_->after_read(*this, InputRead::kButton, value);
    return value;
}

std::string Machine::ReadKey() {
    host_->before_read(*this, InputRead::kKey);
    const auto code = keyboard_.pop();
    // The host sees -1 when no key was waiting, which keeps that apart from code 0; the caller
    // gets an empty string for the former and a one-character string for the latter.
    host_->after_read(*this, InputRead::kKey, code ? *code : -1);
    if (!code) return {};
    return std::string(1, static_cast<char>(*code));
}

void Machine::Buzzer(bool on) {
    // Counts only changes from off to on: on, on, off, on makes two beeps, though the host hears
    // of all four calls.
    if (on && !buzzer_on_) ++beep_count_;
    buzzer_on_ = on;
    host_->buzzer(on);
}

std::vector<std::uint8_t> Machine::ReadFileOrStop(std::string_view dos_name, std::string_view what,
                                                  std::uint64_t max_bytes, bool prefix_only) {
    std::vector<std::uint8_t> bytes;
    const DosStatus status = dos_.read_file(dos_name, bytes, max_bytes, prefix_only);
    // Stop throws, so the return below is reached only after a good read.
    if (status != DosStatus::kOk) {
        Stop("cannot read the " + std::string(what) + " " + std::string(dos_name) + ": " +
             (status == DosStatus::kFileNotFound ? std::string("file not found")
              : status == DosStatus::kTooLarge
                  ? "it holds more than " + std::to_string(max_bytes) + " bytes"
                  : std::string("read failed")));
    }
    return bytes;
}

// Numbers run from 1 to 15; entry 0 of the table stays unused. A file still held under the number
// is closed before the new one is opened.
DosStatus Machine::OpenOutput(int number, std::string_view dos_name) {
    if (number < 1 || number >= kFileNumbers) return DosStatus::kBadFileName;
    auto& slot = files_[static_cast<std::size_t>(number)];
    if (slot) slot->close();
    slot.reset();
    return dos_.open_output(dos_name, slot);
}

// Takes ownership: with a number out of range the file is destroyed on return, and a null file
// leaves the number free.
void Machine::AttachOutput(int number, std::unique_ptr<DosOutputFile> file) {
    if (number < 1 || number >= kFileNumbers) return;
    auto& slot = files_[static_cast<std::size_t>(number)];
    if (slot) slot->close();
    slot = std::move(file);
}

DosStatus Machine::WriteBytes(int number, std::string_view bytes) {
    // FileOpen also checks the range, so the index below is valid.
    if (!FileOpen(number)) return DosStatus::kIoError;
    return files_[static_cast<std::size_t>(number)]->write(bytes);
}

DosStatus Machine::WriteLine(int number, std::string_view text) {
    if (!FileOpen(number)) return DosStatus::kIoError;
    return files_[static_cast<std::size_t>(number)]->write_line(text);
}

bool Machine::FileOpen(int number) const {
    return number >= 1 && number < kFileNumbers && files_[static_cast<std::size_t>(number)] &&
           files_[static_cast<std::size_t>(number)]->is_open();
}

// Closing a number that is out of range or unused succeeds. The entry is freed even when the close
// fails, so the failure is reported once and a second call returns kOk.
DosStatus Machine::CloseFile(int number) {
    if (number < 1 || number >= kFileNumbers) return DosStatus::kOk;
    auto& slot = files_[static_cast<std::size_t>(number)];
    if (!slot) return DosStatus::kOk;
    const DosStatus status = slot->is_open() ? slot->close(true) : DosStatus::kOk;
    slot.reset();
    return status;
}

DosStatus Machine::CloseAll() {
    DosStatus first_failure = DosStatus::kOk;
    for (int n = 1; n < kFileNumbers; ++n) {
        const DosStatus status = CloseFile(n);
        // A failure does not end the loop, so the later files are still closed. If 3 and 7 both
        // fail, the status of 3 is returned.
        if (status != DosStatus::kOk && first_failure == DosStatus::kOk) first_failure = status;
    }
    return first_failure;
}

void Machine::ListDirectory(std::string_view pattern) {
    for (const std::string& line : format_directory_listing(dos_, pattern)) {
        text_.print(line);
        text_.new_line();
    }
}

void Machine::StartProgram(std::string_view dos_name) {
    std::string host_path;
    // Any failure to resolve the name, whatever its status, is reported as a missing file.
    if (dos_.host_path(dos_name, host_path, true) != DosStatus::kOk) {
        Stop("cannot start " + std::string(dos_name) + ": file not found");
    }
    ProgramEnd end;
    end.kind = ProgramEnd::Kind::kStartProgram;
    end.status = 0;
    end.program = host_path;
    // Nothing is launched here: the host path travels in the exception to whoever catches it, and
    // the numbered files are not closed explicitly on the way.
    throw end;
}

void Machine::Stop(std::string message) {
    ProgramEnd end;
    end.kind = ProgramEnd::Kind::kStop;
    end.status = 2;
    end.message = std::move(message);
    // Code between a service call and the final catcher has to let this exception through, or the
    // run would carry on after a failure.
    throw end;
}

}  // namespace zrk
