/*
 * Remembers two streams and registers a handler that reports a loader panic on them and ends the
 * process.
 */
#include "panic_report.h"

#include <string.h>
#include <unistd.h>

#include <string>

#include "bootfs.h"
#include "host_platform.h"

static FILE* sOut;
static FILE* sErr;


static void
report_panic(const char* message)
{
	std::string text = message;
	while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
		text.pop_back();
	// _exit() does not flush stdio buffers, so output written so far has to go out here.
	fflush(sOut);
	fprintf(sErr, "bootfs: loader panic: %s\n", text.c_str());
	fflush(sErr);
	// The loader's state is wrecked: no destructors, no exit handlers.
	_exit(kExitFailure);
}


void
install_panic_report(FILE* out, FILE* err)
{
	sOut = out;
	sErr = err;
	host_platform_set_panic_handler(report_panic);
}
