// The leak checker of the sanitized build for the toolkit's test program: fontconfig keeps a few
// hundred bytes of its own from parsing the system's configuration files (the text system loads
// them), which it never frees; the checker is told to let that library's leaks be, as the text
// engine's tests do.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
