// Progress of a long run on the terminal: after a few seconds, a line on
// standard error that is rewritten in place ("bootfs: 512 MiB read") and
// cleared at the end. Nothing at all when standard error is not a
// terminal, so pipes and logs stay clean.
#ifndef TOOLS_PROGRESS_H
#define TOOLS_PROGRESS_H

#include <cstdint>

class Progress {
public:
	// verb: what is done to the bytes ("read", "written").
	Progress(const char* tool, const char* verb);
	~Progress();

	void Advance(uint64_t bytes);
	// Clears the line, if it was shown.
	void Finish();

private:
	void _Show(double now);

	const char* fTool;
	const char* fVerb;
	bool fEnabled;
	bool fShown = false;
	uint64_t fBytes = 0;
	double fStart;
	double fDelay;
	double fLastShown = 0;
};

#endif
