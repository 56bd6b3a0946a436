// The boot GDT and its register image, decoded the way the processor reads
// the descriptors. The GDT code is compiled into the test inside its own
// namespace, with a page source and a log recorder of the test's own.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SupportDefs.h>
#include <boot/platform.h>

namespace efi_gdt_code {

#include "log_recorder.h"

void* sPage;


phys_addr_t
allocate_page_below_4gb()
{
	return (phys_addr_t)(addr_t)sPage;
}

#include "../../../src/system/boot/platform/efi/x86_64/gdt.cpp"

}	// namespace efi_gdt_code

namespace {

using namespace efi_gdt_code;

struct Segment {
	bool present;
	int privilege;
	bool code;
	bool writableOrReadable;
	bool longMode;
	bool defaultSize32;
};


Segment
decode(uint64 descriptor)
{
	Segment segment;
	segment.present = (descriptor >> 47) & 1;
	segment.privilege = (descriptor >> 45) & 3;
	segment.code = (descriptor >> 43) & 1;
	segment.writableOrReadable = (descriptor >> 41) & 1;
	segment.longMode = (descriptor >> 53) & 1;
	segment.defaultSize32 = (descriptor >> 54) & 1;
	return segment;
}


TEST(BootGdtTest, FlatSegmentsForTheKernelAndUserSpace)
{
	sPage = aligned_alloc(4096, 4096);
	memset(sPage, 0xcc, 4096);
	arch_mmu_init();

	ASSERT_EQ((void*)gBootGDT, sPage);
	EXPECT_EQ(gBootGDT[0], 0u);
	EXPECT_EQ(gBootGDT[3], 0u);

	struct {
		uint16 selector;
		int privilege;
		bool code;
	} segments[] = {
		{ kKernelCodeSelector, 0, true },
		{ kKernelDataSelector, 0, false },
		{ 0x20, 3, false },
		{ 0x28, 3, true },
	};
	for (const auto& expected : segments) {
		Segment segment = decode(gBootGDT[expected.selector / 8]);
		EXPECT_TRUE(segment.present) << expected.selector;
		EXPECT_EQ(segment.privilege, expected.privilege) << expected.selector;
		EXPECT_EQ(segment.code, expected.code) << expected.selector;
		// Data segments are writable; code is execute-only.
		EXPECT_EQ(segment.writableOrReadable, !expected.code)
			<< expected.selector;
		// 64-bit code segments: L set, D clear.
		EXPECT_EQ(segment.longMode, expected.code) << expected.selector;
		EXPECT_FALSE(segment.defaultSize32) << expected.selector;
	}

	// The register image follows the table in the same page; its base is
	// the table in the kernel's physical map.
	EXPECT_EQ((void*)gLongGDTR, (void*)(gBootGDT + kBootGDTEntries));
	uint16 limit = gLongGDTR->limit;
	uint64 base = gLongGDTR->base;
	EXPECT_EQ(limit, 6 * 8 - 1);
	EXPECT_EQ(base, 0xffffff0000000000ULL + (addr_t)sPage);
	char expectedLog[64];
	snprintf(expectedLog, sizeof(expectedLog), "GDT at 0x%lx\n",
		(unsigned long)base);
	EXPECT_EQ(sLog, expectedLog);
	free(sPage);
}

}	// namespace
