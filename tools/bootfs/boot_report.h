// What a dry-run boot handed to the kernel, collected from the kernel_args
// record that platform_start_kernel found, and its text and JSON forms.
#ifndef BOOTFS_BOOT_REPORT_H
#define BOOTFS_BOOT_REPORT_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

struct kernel_args;
struct preloaded_image;

// The delta (actual start minus link start) is shown as its 64-bit
// pattern: for modules linked at 0 it is their address.
struct ReportRegion {
	uint64_t start;
	uint64_t size;
	uint64_t delta;
};

struct ReportImage {
	std::string name;
	bool hasName = false;
	uint32_t elfClass = 0;
	ReportRegion text = {};
	ReportRegion data = {};
	uint64_t dynamicStart = 0;
	uint64_t dynamicSize = 0;
	uint64_t entry = 0;
	uint64_t inode = 0;
	uint32_t symbolCount = 0;
	uint32_t stringTableSize = 0;
};

struct ReportSettings {
	std::string name;
	std::string text;
};

struct ReportField {
	std::string name;
	std::string type;				// "bool", "int64", "string", ...
	std::vector<std::string> values;	// JSON values
	std::vector<std::string> texts;		// the same for the terminal
};

struct ReportRange {
	uint64_t start;
	uint64_t size;
};

struct ReportMapping {
	uint64_t kernelAddress;
	uint64_t loaderAddress;
	uint64_t size;
};

struct BootReport {
	bool started = false;
	bool menu = false;
	std::string reason;

	uint32_t argsSize = 0;
	uint32_t argsVersion = 0;
	bool hasKernel = false;
	ReportImage kernel;
	std::vector<ReportImage> modules;
	std::vector<ReportSettings> settings;
	bool bootVolumeValid = false;
	std::vector<ReportField> bootVolume;
	std::vector<ReportRange> physicalMemory;
	std::vector<ReportRange> physicalAllocated;
	std::vector<ReportRange> virtualAllocated;
	std::vector<ReportRange> kernelArgsRanges;
	uint64_t ignoredMemorySize = 0;
	std::vector<ReportMapping> regions;
	std::vector<std::string> log;
};

// Fills everything the record holds (started must be true).
void collect_kernel_args(const kernel_args& args, BootReport& report);
void collect_log(const std::string& log, BootReport& report);

void print_boot_report(FILE* out, const BootReport& report);
void print_boot_report_json(FILE* out, const BootReport& report);

#endif
