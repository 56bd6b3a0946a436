// A recorder in place of the loader's dprintf, for firmware code that a
// test compiles inside a namespace of its own: include this file inside
// that namespace, before the code, after <cstdarg>, <cstdio> and <string>
// at global scope. Each message is appended to sLog.

std::string sLog;


void
dprintf(const char* format, ...)
{
	char text[512];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	sLog += text;
}
