// Compiles only where the compiler writes its text in Shift_JIS as code page
// 932 has it: "～" (U+FF5E) as the pair 0x81 0x60, which plain Shift_JIS
// lacks.
static_assert(sizeof("～") == 3 && "～"[0] == '\x81' && "～"[1] == '\x60', "no code page 932 text");

int main() {}
