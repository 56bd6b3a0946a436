// A main for the fuzz targets without libFuzzer: runs the seed inputs, then
// deterministic mutations of them until a run count or a time budget is
// used up. A crash, a sanitizer report or a loader panic ends the process
// as it would anyway; before that, the input is saved as a crash file, so
// that it can be run again alone (as the only seed, with --runs 0). An
// input that runs longer than the timeout is saved and reported as a hang.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loader_harness.h"
#include "mutator.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)(void))
	__attribute__((weak));

// UBSan's fatal reports run no death callback; ending them in abort()
// lets the SIGABRT handler save the input.
extern "C" const char*
__ubsan_default_options()
{
	return "abort_on_error=1:print_stacktrace=1";
}

namespace {

using fuzz::Bytes;

struct Options {
	uint64_t runs = 100000;
	double maxTime = 5;
	uint64_t seed = 1;
	size_t maxSize = 1024 * 1024;
	unsigned timeout = 20;
	std::string dictionary;
	std::string crashDirectory = ".";
	std::vector<std::string> paths;
};

// What the crash handlers save; set before each run.
const Bytes* sCurrentInput;
char sCrashPath[4096];
unsigned sTimeout;


void
usage(const char* name)
{
	fprintf(stderr, "usage: %s [--runs N] [--max-time SECONDS] [--seed N]\n"
		"       [--max-size BYTES] [--timeout SECONDS] [--dict FILE]\n"
		"       [--crash-dir DIR] [SEED_FILE_OR_DIRECTORY...]\n"
		"Runs the seeds, then N mutations of them (default 100000) within\n"
		"the time budget (default 5 s). Mutations repeat for a --seed.\n",
		name);
	exit(2);
}


bool
parse_options(int argc, char** argv, Options& options)
{
	for (int i = 1; i < argc; i++) {
		std::string argument = argv[i];
		bool hasValue = i + 1 < argc;
		if (argument == "-h" || argument == "--help")
			usage(argv[0]);
		else if (argument.rfind("--", 0) != 0)
			options.paths.push_back(argument);
		else if (!hasValue)
			return false;
		else if (argument == "--runs")
			options.runs = strtoull(argv[++i], nullptr, 0);
		else if (argument == "--max-time")
			options.maxTime = strtod(argv[++i], nullptr);
		else if (argument == "--seed")
			options.seed = strtoull(argv[++i], nullptr, 0);
		else if (argument == "--max-size")
			options.maxSize = strtoull(argv[++i], nullptr, 0);
		else if (argument == "--timeout")
			options.timeout = strtoul(argv[++i], nullptr, 0);
		else if (argument == "--dict")
			options.dictionary = argv[++i];
		else if (argument == "--crash-dir")
			options.crashDirectory = argv[++i];
		else
			return false;
	}
	return true;
}


bool
read_file(const std::string& path, Bytes& data)
{
	FILE* file = fopen(path.c_str(), "rb");
	if (file == nullptr)
		return false;
	data.clear();
	uint8_t buffer[65536];
	size_t read;
	while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0)
		data.insert(data.end(), buffer, buffer + read);
	bool failed = ferror(file) != 0;
	fclose(file);
	return !failed;
}


// Regular files, and those of a directory sorted by name (not its
// subdirectories), so that every run sees them in one order.
bool
collect_seed_files(const std::string& path, std::vector<std::string>& files)
{
	struct stat info;
	if (stat(path.c_str(), &info) != 0)
		return false;
	if (!S_ISDIR(info.st_mode)) {
		files.push_back(path);
		return true;
	}
	DIR* directory = opendir(path.c_str());
	if (directory == nullptr)
		return false;
	std::vector<std::string> found;
	while (dirent* entry = readdir(directory)) {
		std::string file = path + "/" + entry->d_name;
		if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
			found.push_back(file);
	}
	closedir(directory);
	std::sort(found.begin(), found.end());
	files.insert(files.end(), found.begin(), found.end());
	return true;
}


double
seconds_now()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec + now.tv_nsec / 1e9;
}


// Async-signal-safe: only write() and friends.
void
save_current_input()
{
	if (sCurrentInput == nullptr)
		return;
	int fd = open(sCrashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		return;
	const uint8_t* data = sCurrentInput->data();
	size_t left = sCurrentInput->size();
	while (left > 0) {
		ssize_t written = write(fd, data, left);
		if (written <= 0)
			break;
		data += written;
		left -= written;
	}
	close(fd);
	const char* message = "fuzz: input saved as ";
	write(2, message, strlen(message));
	write(2, sCrashPath, strlen(sCrashPath));
	write(2, "\n", 1);
}


void
on_death()
{
	save_current_input();
}


void
on_abort(int signal)
{
	save_current_input();
	::signal(signal, SIG_DFL);
	raise(signal);
}


void
on_alarm(int)
{
	const char* message = "fuzz: an input ran longer than the timeout "
		"(hang)\n";
	write(2, message, strlen(message));
	save_current_input();
	_exit(70);
}


void
install_handlers()
{
	if (__sanitizer_set_death_callback != nullptr)
		__sanitizer_set_death_callback(on_death);
	else {
		// Without sanitizers nobody reports these; save the input at least.
		signal(SIGSEGV, on_abort);
		signal(SIGBUS, on_abort);
		signal(SIGFPE, on_abort);
	}
	signal(SIGABRT, on_abort);
	signal(SIGALRM, on_alarm);
}


void
run(const Bytes& input, const std::string& name, const Options& options)
{
	snprintf(sCrashPath, sizeof(sCrashPath), "%s/%s",
		options.crashDirectory.c_str(), name.c_str());
	sCurrentInput = &input;
	alarm(sTimeout);
	LLVMFuzzerTestOneInput(input.data(), input.size());
	alarm(0);
	sCurrentInput = nullptr;
}


std::string
base_name(const char* path)
{
	const char* slash = strrchr(path, '/');
	return slash != nullptr ? slash + 1 : path;
}

}	// namespace


int
main(int argc, char** argv)
{
	Options options;
	if (!parse_options(argc, argv, options))
		usage(argv[0]);
	std::string target = base_name(argv[0]);
	sTimeout = options.timeout;

	std::vector<std::string> files;
	for (const std::string& path : options.paths) {
		if (!collect_seed_files(path, files)) {
			fprintf(stderr, "%s: %s: no such seed file or directory\n",
				target.c_str(), path.c_str());
			return 2;
		}
	}
	std::vector<Bytes> seeds(files.size());
	for (size_t i = 0; i < files.size(); i++) {
		if (!read_file(files[i], seeds[i])) {
			fprintf(stderr, "%s: %s: cannot be read\n", target.c_str(),
				files[i].c_str());
			return 2;
		}
	}
	if (seeds.empty())
		seeds.push_back(Bytes());

	std::vector<Bytes> dictionary;
	std::string error;
	if (!options.dictionary.empty()
		&& !fuzz::read_dictionary(options.dictionary, dictionary, error)) {
		fprintf(stderr, "%s: %s\n", target.c_str(), error.c_str());
		return 2;
	}

	if (mkdir(options.crashDirectory.c_str(), 0755) != 0 && errno != EEXIST) {
		fprintf(stderr, "%s: cannot create %s\n", target.c_str(),
			options.crashDirectory.c_str());
		return 2;
	}
	install_handlers();
	double start = seconds_now();
	for (size_t i = 0; i < seeds.size(); i++)
		run(seeds[i], "crash-" + target + "-seed-" + std::to_string(i), options);

	fuzz::Random random(options.seed);
	fuzz::Mutator mutator(seeds, dictionary, options.maxSize);
	uint64_t runs = 0;
	Bytes input;
	for (; runs < options.runs && seconds_now() - start < options.maxTime;
			runs++) {
		input = seeds[random.Below(seeds.size())];
		mutator.Mutate(input, random);
		run(input, "crash-" + target + "-" + std::to_string(options.seed)
			+ "-" + std::to_string(runs), options);
	}

	printf("%s: %zu seeds and %llu mutations (seed %llu) in %.1f s, no "
		"failures\n", target.c_str(), files.size(), (unsigned long long)runs,
		(unsigned long long)options.seed, seconds_now() - start);
	return 0;
}
