// A panic in place of the loader's, for firmware code that a test compiles
// inside a namespace of its own: include this file inside that namespace,
// before the code, after <cstdarg>, <cstdio> and <cstdlib> at global scope.
// The message goes to stderr, where death tests look for it, and the
// process ends.

[[noreturn]] void
panic(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	vfprintf(stderr, format, args);
	va_end(args);
	fputc('\n', stderr);
	abort();
}
