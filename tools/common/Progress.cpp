/*
 * Counts bytes and, on a terminal, keeps one status line on standard error up to date. Advance
 * adds to the total and calls _Show once the start delay and the interval since the last redraw
 * have both passed; Finish, which the destructor also runs, erases a line that was shown.
 */
#include "Progress.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Seconds before the line appears (QUELT_PROGRESS_DELAY overrides it), and
// between two updates.
static const double kDelay = 2.0;
static const double kInterval = 0.2;


static double
now_seconds()
{
	// The monotonic clock does not jump when the system time is set, so elapsed times stay valid.
	struct timespec time;
	clock_gettime(CLOCK_MONOTONIC, &time);
	return time.tv_sec + time.tv_nsec / 1e9;
}


Progress::Progress(const char* tool, const char* verb)
	:
	fTool(tool),
	fVerb(verb),
	fEnabled(isatty(STDERR_FILENO) == 1),
	fStart(now_seconds()),
	fDelay(kDelay)
{
	const char* delay = getenv("QUELT_PROGRESS_DELAY");
	if (delay != nullptr)
		fDelay = atof(delay);
}


Progress::~Progress()
{
	Finish();
}


void
Progress::Advance(uint64_t bytes)
{
	fBytes += bytes;
	if (!fEnabled)
		return;
	double now = now_seconds();
	if (now - fStart >= fDelay && now - fLastShown >= kInterval)
		_Show(now);
}


void
Progress::Finish()
{
	if (!fShown)
		return;
	fprintf(stderr, "\r\033[K");
	fflush(stderr);
	fShown = false;
}


void
Progress::_Show(double now)
{
	double elapsed = now - fStart;
	double mib = fBytes / 1048576.0;
	// The carriage return and erase sequence come first, so a shorter text leaves no remains of a
	// longer one.
	fprintf(stderr, "\r\033[K%s: %.0f MiB %s (%.0f MiB/s)", fTool, mib, fVerb,
		elapsed > 0 ? mib / elapsed : 0.0);
	fflush(stderr);
	fShown = true;
	fLastShown = now;
}
