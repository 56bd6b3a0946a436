// Starting the application processors over a fake local APIC: the
// processors that answer a STARTUP message clear their sentinel, the
// others never do. The start-up code is compiled into the test inside its
// own namespace, with the APIC registers, the clock and the argument block
// replaced.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include <boot/kernel_args.h>

#include "../../../src/system/boot/platform/efi/x86_64/gdt.h"
#include "../../../src/system/boot/platform/efi/x86_64/trampoline.h"

// Keeps the real register and clock headers out.
#define EFI_X86_64_APIC_H
#define EFI_X86_64_TIMER_H

namespace efi_smp_boot {

kernel_args gKernelArgs;

// The fake APIC: its command registers, and the commands sent.
struct Command {
	uint32 apicId;
	uint32 low;
};

std::map<uint32, uint32> sRegisters;
std::vector<Command> sCommands;
// Processors that run the start-up code when they get STARTUP.
std::set<uint32> sAlive;
// Delivery never completes for commands to these.
std::set<uint32> sStuck;
uint64 sNow;

// The argument block as the processors see it.
struct Block {
	uint64 cpu;
	uint64 stackTop;
	trampoline_target target;
	bool sentinel;
};
Block sBlock;
std::vector<Block> sStarted;
uint32 sCopiedArgs;

const uint32 kApicErrorStatus = 0x280;
const uint32 kApicCommandLow = 0x300;
const uint32 kApicCommandHigh = 0x310;
const uint32 kApicDeliveryPending = 1 << 12;


uint32
apic_read(uint32 offset)
{
	return sRegisters[offset];
}


void
apic_write(uint32 offset, uint32 value)
{
	sRegisters[offset] = value;
	if (offset != kApicCommandLow)
		return;
	uint32 apicId = sRegisters[kApicCommandHigh] >> 24;
	sCommands.push_back({ apicId, value });
	if (sStuck.count(apicId) != 0) {
		sRegisters[offset] |= kApicDeliveryPending;
		return;
	}
	if ((value & 0x700) == 0x600 && sAlive.count(apicId) != 0
		&& sBlock.sentinel) {
		sStarted.push_back(sBlock);
		sBlock.sentinel = false;
	}
}


uint64
system_time()
{
	return sNow++;
}


void
spin(uint64 microseconds)
{
	sNow += microseconds;
}


void
fake_copy_trampoline_code(uint8*, uint32 argsAddress)
{
	sCopiedArgs = argsAddress;
}


void
fake_prepare_trampoline_args(trampoline_args*, uint32, uint32,
	const trampoline_target& target, uint64 cpu, uint64 stackTop)
{
	sBlock = { cpu, stackTop, target, true };
}


uint32
fake_get_sentinel(const trampoline_args*)
{
	return sBlock.sentinel ? 1 : 0;
}

gdt_register* gLongGDTR;

#define copy_trampoline_code fake_copy_trampoline_code
#define prepare_trampoline_args fake_prepare_trampoline_args
#define get_sentinel fake_get_sentinel
#include "../../../src/system/boot/platform/efi/x86_64/smp_boot.cpp"
#undef copy_trampoline_code
#undef prepare_trampoline_args
#undef get_sentinel

}	// namespace efi_smp_boot

namespace {

using efi_smp_boot::gKernelArgs;

const uint64 kEntry = 0xffffffff80001000ULL;
const uint64 kKernelArgs = 0x1f000000;
const uint32 kPml4 = 0x7f000;


class SmpBootTest : public testing::Test {
protected:
	void SetUp() override
	{
		gKernelArgs = {};
		efi_smp_boot::sRegisters.clear();
		efi_smp_boot::sCommands.clear();
		efi_smp_boot::sAlive.clear();
		efi_smp_boot::sStuck.clear();
		efi_smp_boot::sStarted.clear();
		efi_smp_boot::sBlock = {};
		efi_smp_boot::sNow = 1000;
		efi_smp_boot::sCopiedArgs = 0;
		efi_smp_boot::gLongGDTR = (gdt_register*)(addr_t)0x7e000;
	}

	// Processors with the APIC ids; processor i's stack ends at
	// 0xffffffff90000000 + i * 0x10000.
	void Machine(const std::vector<uint32>& apicIds)
	{
		gKernelArgs.cpu_count = apicIds.size();
		for (size_t i = 0; i < apicIds.size(); i++) {
			gKernelArgs.arch_data.cpu_apic_ids[i] = apicIds[i];
			gKernelArgs.arch_data.cpu_apic_versions[i] = 0x10;
			gKernelArgs.cpu_stacks[i].start
				= 0xffffffff90000000ULL + i * 0x10000 - 0x5000;
			gKernelArgs.cpu_stacks[i].size = 0x5000;
		}
	}

	void Boot(uint64 pml4 = kPml4)
	{
		efi_smp_boot::smp_boot_other_cpus(pml4, kEntry, kKernelArgs);
	}

	std::vector<uint32> ApicIds()
	{
		return std::vector<uint32>(gKernelArgs.arch_data.cpu_apic_ids,
			gKernelArgs.arch_data.cpu_apic_ids + gKernelArgs.cpu_count);
	}
};


TEST_F(SmpBootTest, EveryProcessorStartsWithItsNumberAndStack)
{
	Machine({ 0, 1, 2, 3 });
	efi_smp_boot::sAlive = { 1, 2, 3 };
	Boot();

	EXPECT_EQ(efi_smp_boot::sCopiedArgs, kTrampolineArgs);
	EXPECT_EQ(gKernelArgs.cpu_count, 4u);
	ASSERT_EQ(efi_smp_boot::sStarted.size(), 3u);
	for (uint32 i = 0; i < 3; i++) {
		const auto& block = efi_smp_boot::sStarted[i];
		SCOPED_TRACE(i);
		EXPECT_EQ(block.cpu, i + 1);
		EXPECT_EQ(block.stackTop, 0xffffffff90000000ULL + (i + 1) * 0x10000);
		EXPECT_EQ(block.target.pml4, kPml4);
		EXPECT_EQ(block.target.gdtr, 0x7e000u);
		EXPECT_EQ(block.target.kernel_entry, kEntry);
		EXPECT_EQ(block.target.kernel_args, kKernelArgs);
	}
}


TEST_F(SmpBootTest, InitAndTwoStartupMessagesPerProcessor)
{
	Machine({ 0, 5 });
	efi_smp_boot::sAlive = { 5 };
	Boot();

	std::vector<uint32> lows;
	for (const auto& command : efi_smp_boot::sCommands) {
		EXPECT_EQ(command.apicId, 5u);
		lows.push_back(command.low);
	}
	// INIT assert, INIT de-assert, STARTUP at page 9 twice; STARTUP keeps
	// the trigger and destination bits of the command before it.
	EXPECT_EQ(lows, (std::vector<uint32>{ 0xc500, 0x8500, 0x8609, 0x8609 }));
}


TEST_F(SmpBootTest, ProcessorsThatDoNotStartAreLeftOut)
{
	// The one with APIC id 2 never answers; the others close up behind it.
	Machine({ 0, 1, 2, 3, 4 });
	efi_smp_boot::sAlive = { 1, 3, 4 };
	Boot();

	EXPECT_EQ(gKernelArgs.cpu_count, 4u);
	EXPECT_EQ(ApicIds(), (std::vector<uint32>{ 0, 1, 3, 4 }));
	ASSERT_EQ(efi_smp_boot::sStarted.size(), 3u);
	for (uint32 i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		uint64 cpu = efi_smp_boot::sStarted[i].cpu;
		EXPECT_EQ(cpu, i + 1);
		address_range stack = gKernelArgs.cpu_stacks[cpu];
		EXPECT_EQ(efi_smp_boot::sStarted[i].stackTop,
			stack.start + stack.size);
	}
	// The stacks of the processors that run stay distinct.
	std::set<uint64> stacks;
	for (uint32 i = 0; i < gKernelArgs.cpu_count; i++) {
		uint64 start = gKernelArgs.cpu_stacks[i].start;
		stacks.insert(start);
	}
	EXPECT_EQ(stacks.size(), 4u);
	uint64 forgottenSize = gKernelArgs.cpu_stacks[4].size;
	EXPECT_EQ(forgottenSize, 0u);
	EXPECT_EQ(gKernelArgs.arch_data.cpu_apic_ids[4], 0u);

	// The silent one was held in INIT after its bounded wait.
	const auto& commands = efi_smp_boot::sCommands;
	bool held = false;
	for (size_t i = 0; i + 1 < commands.size(); i++) {
		if (commands[i].apicId == 2 && commands[i].low == 0x8609
			&& commands[i + 1].apicId == 2 && commands[i + 1].low == 0x8609
			&& i + 2 < commands.size() && commands[i + 2].apicId == 2)
			held = commands[i + 2].low == 0xc500;
	}
	EXPECT_TRUE(held);
}


TEST_F(SmpBootTest, UndeliverableCommandsDoNotHang)
{
	Machine({ 0, 1, 2 });
	efi_smp_boot::sAlive = { 1, 2 };
	efi_smp_boot::sStuck = { 1 };
	Boot();
	EXPECT_EQ(ApicIds(), (std::vector<uint32>{ 0, 2 }));
}


TEST_F(SmpBootTest, NoneStarts)
{
	Machine({ 0, 1, 2 });
	Boot();
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	uint64 forgottenSize = gKernelArgs.cpu_stacks[1].size;
	uint64 bootSize = gKernelArgs.cpu_stacks[0].size;
	EXPECT_EQ(forgottenSize, 0u);
	EXPECT_EQ(bootSize, 0x5000u);
}


TEST_F(SmpBootTest, AddressesBeyond32BitsRunOnOneProcessor)
{
	Machine({ 0, 1 });
	efi_smp_boot::sAlive = { 1 };
	Boot(0x100000000ULL);
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_TRUE(efi_smp_boot::sCommands.empty());

	Machine({ 0, 1 });
	efi_smp_boot::gLongGDTR = (gdt_register*)(addr_t)0x100001000ULL;
	Boot();
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_TRUE(efi_smp_boot::sCommands.empty());
}


TEST_F(SmpBootTest, OneProcessorSendsNothing)
{
	Machine({ 0 });
	Boot();
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_TRUE(efi_smp_boot::sCommands.empty());
	EXPECT_EQ(efi_smp_boot::sCopiedArgs, 0u);
}

}	// namespace
