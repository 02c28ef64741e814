#!/usr/bin/env bash
# The installed programs, as a newcomer meets them.
#   install_test.sh SOURCE_DIR BUILD_DIR tree      install into a prefix, move it, use it
#   install_test.sh SOURCE_DIR BUILD_DIR package   make the Debian package, unpack it, use it
# Both run every subcommand's --help and the newcomer's first commands (a
# SAVE and a LOAD through the listing, a MAKE, the music tools) with the
# installed programs alone on PATH, each in a temporary folder of its own.
set -euo pipefail
source "$(dirname "$0")/test_lib.sh"
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
mode=$3

make_work_dir

# The programs of the installed tree, found through PATH only: nothing of the
# build folder is on it.
installed_path() {
    printf '%s:/usr/bin:/bin' "$1"
}

check_installed_files() {  # PREFIX
    local prefix=$1 file
    for file in bin/zrkfile bin/zrk-editor lib/zrkfile/zrkfile-music \
        share/man/man1/zrkfile.1.gz share/man/man1/zrk-editor.1.gz \
        share/bash-completion/completions/zrkfile share/bash-completion/completions/zrk-editor \
        share/zsh/vendor-completions/_zrkfile share/doc/zrkfile/README.md \
        share/doc/zrkfile/docs/usage.md; do
        [[ -e $prefix/$file ]] || fail "$file is not installed under $prefix"
    done
    for file in zrkfile-window.so zrkfile-terminal.so zrkfile-audio.so; do
        [[ ! -e $build_dir/$file || -e $prefix/lib/zrkfile/$file ]] ||
            fail "the module $file is built but not installed"
    done
    # man finds the pages from the programs' folder on PATH.
    if command -v man > /dev/null; then
        local page
        for page in zrkfile zrk-editor; do
            [[ $(PATH="$prefix/bin:$PATH" MANPATH= man -w "$page" 2> /dev/null) == \
                "$prefix/share/man/man1/$page.1.gz" ]] || fail "man does not find the installed $page(1)"
        done
    fi
    # The README's links lead to installed pages.
    local link
    while read -r link; do
        [[ -e $prefix/share/doc/zrkfile/$link ]] || fail "the installed README links to $link, which is not installed"
    done < <(grep -oE '\]\((docs|bench)/[^)#]+' "$prefix/share/doc/zrkfile/README.md" | sed 's/^](//')
}

# Every subcommand of both programs answers --help with status 0; the lists
# come from the programs' own help, and must hold at least the known ones.
check_every_help() {  # BIN
    local bin=$1 program sub
    for program in zrkfile zrk-editor; do
        PATH=$(installed_path "$bin") "$program" --help > "$work/help.txt" ||
            fail "$program --help failed"
        local subs
        subs=$(help_subcommands < "$work/help.txt")
        for sub in $( [[ $program == zrkfile ]] && echo convert render play info export import ||
                      echo setup save load make report); do
            grep -qx "$sub" <<<"$subs" || fail "$program --help does not list $sub"
        done
        for sub in $subs; do
            PATH=$(installed_path "$bin") "$program" "$sub" --help > "$work/help.txt" 2>&1 ||
                fail "$program $sub --help failed: $(cat "$work/help.txt")"
            grep -q "^Usage: $program $sub" "$work/help.txt" ||
                fail "$program $sub --help printed no usage: $(head -3 "$work/help.txt")"
        done
    done
}

# The newcomer's path: a working directory, a SAVE typed in, a LOAD through
# the listing, a MAKE, then the music tools on what came back.
check_first_commands() {  # BIN
    local bin=$1
    local try=$work/try-$mode
    mkdir -p "$try"
    (
        export PATH=$(installed_path "$bin")
        cd "$try"
        zrk-editor setup zrk > setup.log || fail "zrk-editor setup failed: $(cat setup.log)"
        cp "$source_dir/tests/data/TWINKLE.ZRK" zrk/
        cd zrk
        # SAVE: two steps right past "B:", the name, RETURN, then YES.
        printf '%s\n' 'wait FILE NAME' 'key RIGHT RIGHT' 'type MYSONG' 'key RETURN' \
            'wait MYSONG.ZRK' 'dump save' 'click 362 247' > save.txt
        zrk-editor save --score TWINKLE.ZRK -- --script save.txt --dump-dir "$try" > save.log 2>&1 ||
            fail "the SAVE round trip failed: $(cat save.log)"
        grep -q "file written: MYSONG.ZRK" save.log || fail "SAVE wrote no MYSONG.ZRK: $(cat save.log)"
        [[ $(zrkfile info MYSONG.ZRK --json) == *'"bars":13,'* ]] || fail "the saved MYSONG.ZRK does not read"
        # The dump's picture goes through libpng, which the program opens
        # only then.
        [[ $(head -c 8 "$try/save.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
            fail "the SAVE dialog's picture is no PNG file"
        # LOAD through the listing: DIR, the entry MYSONG, then YES. A first
        # run shows where the listing puts MYSONG (and ends at the listing).
        printf '%s\n' 'wait FILE NAME' 'click 210 247' 'wait Directory' 'dump listing' > load.txt
        zrk-editor load -- --script load.txt --dump-dir "$try" > /dev/null 2>&1 || true
        local row= col=
        read -r row col < <(awk '{ i = index($0, "MYSONG"); if (i) { print NR - 1, i - 1; exit } }' "$try/listing.txt")
        [[ -n $row ]] || fail "the listing does not show MYSONG: $(cat "$try/listing.txt")"
        printf '%s\n' 'wait FILE NAME' 'click 210 247' 'wait Directory' \
            "click $((col * 8 + 4)) $((row * 16 + 8))" 'wait MYSONG.ZRK' 'click 362 247' > load.txt
        zrk-editor load -- --script load.txt > load.log 2>&1 || fail "the LOAD round trip failed: $(cat load.log)"
        grep -q "LAST: 13  LDF: 1" load.log || fail "LOAD did not bring the 13 bars back: $(cat load.log)"
        # MAKE, and the same .MDC from the batch converter.
        printf '%s\n' 'wait FILE NAME' 'key RIGHT RIGHT' 'type TWINKLE' 'click 362 247' > make.txt
        zrk-editor make --score TWINKLE.ZRK -- --script make.txt > make.log 2>&1 ||
            fail "the MAKE round trip failed: $(cat make.log)"
        mkdir batch
        zrkfile convert TWINKLE.ZRK -o batch/ || fail "zrkfile convert failed"
        cmp TWINKLE.MDC batch/TWINKLE.MDC || fail "MAKE and convert made different .MDC files"
        # The music tools, which run the inner program from the parts folder.
        zrkfile render TWINKLE.ZRK -o twinkle.wav && zrkfile render TWINKLE.ZRK -o twinkle.png ||
            fail "zrkfile render failed"
        [[ -s twinkle.wav && -s twinkle.png ]] || fail "render wrote nothing"
        [[ $(zrkfile info TWINKLE.ZRK --json) == *'"bars":13,'* ]] || fail "zrkfile info does not say 13 bars"
        zrkfile export TWINKLE.ZRK -o twinkle.mid && zrkfile import twinkle.mid -o TUNE.ZRK --fit \
            2> /dev/null || fail "export and import failed"
        [[ $(zrkfile info TUNE.ZRK --json) == *'"bars":13,'* ]] || fail "the imported score lost bars"
        # The modules load from the parts folder: the sound through SDL's
        # disk driver, and the window and the terminal as far as the missing
        # display and terminal let them (their own messages say they loaded).
        if [[ -e $build_dir/zrkfile-audio.so ]]; then
            SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=$try/sound.raw zrkfile play TWINKLE.ZRK 2> play.log ||
                fail "zrkfile play failed: $(cat play.log)"
            [[ -s $try/sound.raw ]] || fail "zrkfile play sounded nothing"
        fi
        if [[ -e $build_dir/zrkfile-window.so ]]; then
            DISPLAY=:987 WAYLAND_DISPLAY= zrk-editor load -- --frontend window > window.log 2>&1 || true
            grep -q 'cannot open a window: the display ":987"' window.log ||
                fail "the window module did not load: $(cat window.log)"
        fi
        if [[ -e $build_dir/zrkfile-terminal.so ]]; then
            TERM=xterm zrk-editor load -- --frontend terminal < /dev/null > terminal.log 2>&1 || true
            grep -q "the terminal frontend needs a terminal" terminal.log ||
                fail "the terminal module did not load: $(cat terminal.log)"
        fi
    )
}

case $mode in
    tree)
        cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log" ||
            fail "cmake --install failed: $(cat "$work/install.log")"
        # A moved prefix still works: the programs find their parts from
        # their own folder.
        mv "$work/prefix" "$work/moved"
        check_installed_files "$work/moved"
        check_every_help "$work/moved/bin"
        check_first_commands "$work/moved/bin"
        ;;
    package)
        need_tool cpack
        need_tool dpkg-deb
        need_tool dpkg-shlibdeps
        cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/package" > "$work/cpack.log" 2>&1 ||
            fail "cpack failed: $(cat "$work/cpack.log")"
        deb=$(find "$work/package" -maxdepth 1 -name '*.deb' | head -n 1)
        [[ -n $deb ]] || fail "cpack made no .deb: $(cat "$work/cpack.log")"
        depends=$(dpkg-deb -f "$deb" Depends)
        # What the programs link, load at run time, or draw with.
        for library in unifont libpng16-16 libsdl2-2.0-0 libncursesw6 libsndfile1 libsmf0 libc6; do
            grep -qE "(^|[ ,|])$library([ ,(]|$)" <<<"$depends" ||
                fail "the package does not depend on $library: $depends"
        done
        dpkg-deb -x "$deb" "$work/root"
        check_installed_files "$work/root/usr"
        check_every_help "$work/root/usr/bin"
        check_first_commands "$work/root/usr/bin"
        ;;
    *)
        fail "unknown mode $mode"
        ;;
esac
echo "ok: $mode"
