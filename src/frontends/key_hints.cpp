/*
 * Turns the machine's present state into short lines of text, keeping nothing between calls. The
 * refusal the DOS side last recorded and the pointer's place are each looked up as an optional
 * piece. The title and the status lines turn a missing piece into an empty string, which the
 * joining step drops, so the pointer keys are named even when there is nothing else to say.
 */
#include "frontends/key_hints.h"

#include <vector>

#include "frontends/pointer_keys.h"

namespace zrk {

namespace {

std::string drive_letter(int drive) {
    // Counts from zero: 0 gives "A", 15 gives "P".
    return std::string(1, static_cast<char>('A' + drive));
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& part : parts) {
        // Skipped before the separator is added, so an absent piece leaves no doubled or leading
        // separator: "zrkfile", "", "keys" gives "zrkfile - keys".
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

std::optional<std::string> refusal_hint(const Machine& machine) {
    const std::optional<DriveRefusal>& refusal = machine.dos().last_refusal();
    if (!refusal) return std::nullopt;
    return drive_refusal_hint(machine.dos(), *refusal);
}

}  // namespace

std::string pointer_keys_hint(HintFrontend frontend) {
    return frontend == HintFrontend::kWindow
               ? "Tab / Shift-Tab: pointer, F2 or Ctrl-Space: click, F11: full screen"
               : "Tab / Shift-Tab: pointer, F2 or Ctrl-Space: click, Ctrl-Z: suspend";
}

std::optional<std::string> pointer_place_hint(const Machine& machine) {
    if (!machine.pointer().visible()) return std::nullopt;
    const std::optional<std::string> place =
        pointer_place_name(machine.text(), machine.pointer().x(), machine.pointer().y());
    if (!place) return std::nullopt;
    // Matches the exact wording pointer_place_name returns; if that text changes, this case
    // silently falls through to the plain form.
    if (*place == "a blank row") return "pointer on a blank row (a click goes back to the dialog)";
    return "pointer on " + *place;
}

std::string drive_refusal_hint(const Dos& dos, const DriveRefusal& refusal) {
    // Answered before the letter is built, since a number outside the drives has no letter to
    // name.
    if (refusal.reason == DriveRefusal::Reason::kNoSuchDrive) return "the drives are A: to P:";
    const std::string letter = drive_letter(refusal.drive);
    const std::string variable = "ZRK_DRIVE_" + letter;
    switch (refusal.reason) {
        case DriveRefusal::Reason::kNotMapped:
            return letter + ": is not mapped: " + variable + "=FOLDER maps it";
        case DriveRefusal::Reason::kFolderMissing: {
            const DriveConfig* config = dos.drive_config(refusal.drive);
            // Without a configuration the sentence still reads whole, just without the folder's
            // name.
            const std::string folder = config != nullptr ? " " + config->host_dir : "";
            return letter + ": stands for the folder" + folder + ", which is missing: " + variable +
                   " names its folder";
        }
        case DriveRefusal::Reason::kReadOnly:
            return letter + ": is read-only: " + variable + "_READONLY=0 makes it writable";
        case DriveRefusal::Reason::kNoSuchDrive:
            break;
    }
    return {};
}

std::string window_title(const Machine& machine) {
    return joined(
        {"zrkfile", refusal_hint(machine).value_or(""), pointer_place_hint(machine).value_or(""),
         pointer_keys_hint(HintFrontend::kWindow)},
        " - ");
}

std::vector<std::string> terminal_status_lines(const Machine& machine, int rows) {
    const std::string keys = joined(
        {pointer_place_hint(machine).value_or(""), pointer_keys_hint(HintFrontend::kTerminal)},
        " | ");
    const std::optional<std::string> hint = refusal_hint(machine);
    if (rows <= 0) return {};
    // Without a refusal there is one line even when two rows are free, so callers must go by the
    // size returned.
    if (!hint) return {keys};
    if (rows == 1) return {*hint + " | " + keys};
    return {keys, *hint};
}

}  // namespace zrk
