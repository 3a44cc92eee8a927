// The sanitizer build's leak check at the end of the process. On a compositor that draws no
// frames, the window's frame loads libraries that keep what they made to the end of the process:
// fontconfig its configuration (for the title's font), libdbus its connection to the desktop's
// settings (for the cursor theme). Those are theirs, not the program's: nothing of the program's
// is in their stacks.
extern "C" char const* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

// The program writes nothing on stderr but its error report, even in this build.
extern "C" char const* __lsan_default_options() {
    return "print_suppressions=0";
}
