/* The processors: descriptor tables and segments, and every processor
   entering the kernel on its own stack. */
#include "checks.h"

#include "cpu_state.h"
#include "expectations.h"
#include "kernel_args_layout.h"
#include "klib.h"
#include "machine.h"
#include "paging.h"
#include "report.h"

#define INTERRUPT_FLAG 0x200ul
#define KERNEL_CODE 0x08
#define KERNEL_DATA 0x10
#define GDT_LIMIT 0x2f
#define DESCRIPTOR_ACCESSED (1ul << 40)
#define DEFAULT_CLOCK 3000000000ul

/* Indexed by processor number. Slot 0 is the boot processor's, which check_descriptors examines
   and the others' CR3 is compared with. */
struct cpu_state gCpuStates[64];
int gCpuArrived[64];
uint64_t gEntryTimeStamp;

/* The expected descriptors with the accessed bit clear. Six entries of 8 bytes make 48, hence the
   limit 0x2f, the offset of the last byte. */
static const uint64_t kGdt[6] = {
	0, 0x00af98000000fffful, 0x008f92000000fffful, 0,
	0x008ff2000000fffful, 0x00aff8000000fffful,
};

void
capture_cpu_state(struct cpu_state* state)
{
	state->rsp = read_rsp();
	state->rflags = read_rflags();
	state->cr3 = read_cr3();
	state->cs = read_cs();
	state->ss = read_ss();
	/* The four selectors are merged with OR, so the result is 0 only when every one of them is 0. */
	state->data_segments = read_ds() | read_es() | read_fs() | read_gs();
	state->apic_id = read_apic_id();
}

void
record_application_processor(int cpu)
{
	/* Number 0 is refused so that the boot processor's slot cannot be overwritten. A number out of
	   range records nothing, but the processor still halts. */
	if (cpu > 0 && cpu < KA_MAX_CPUS) {
		capture_cpu_state(&gCpuStates[cpu]);
		/* The release store comes after the state is written and pairs with the acquire load in
		   wait_for_processors: whoever sees the 1 also sees the complete state. */
		__atomic_store_n(&gCpuArrived[cpu], 1, __ATOMIC_RELEASE);
	}
	halt_forever();
}

int
check_descriptors(const struct kernel_args* args,
	const struct expectations* expected)
{
	(void)args;
	(void)expected;
	struct descriptor_register gdtr;
	read_gdtr(&gdtr);
	report_value("gdt", "%#lx %#x", gdtr.base, gdtr.limit);
	/* The base must translate to itself minus PHYSICAL_MAP_BASE. This is settled before the table
	   is read through that address. */
	if (gdtr.limit != GDT_LIMIT || gdtr.base < PHYSICAL_MAP_BASE
		|| translate(gdtr.base) != gdtr.base - PHYSICAL_MAP_BASE)
		return check_fail("GDT at %#lx limit %#x is not in the physical map",
			gdtr.base, gdtr.limit);
	const uint64_t* gdt = (const uint64_t*)(uintptr_t)gdtr.base;
	for (int i = 0; i < 6; i++) {
		/* The processor sets the accessed bit itself when it loads a segment, so the code entry
		   may read 0x00af99... instead of 0x00af98... and still match. */
		if ((gdt[i] & ~DESCRIPTOR_ACCESSED) != kGdt[i])
			return check_fail("GDT entry %d = %#lx", i, gdt[i]);
	}
	const struct cpu_state* boot = &gCpuStates[0];
	if (boot->cs != KERNEL_CODE || boot->ss != KERNEL_DATA
		|| boot->data_segments != 0)
		return check_fail("CS %#x SS %#x data segments %#x", boot->cs,
			boot->ss, boot->data_segments);
	if ((boot->rflags & INTERRUPT_FLAG) != 0)
		return check_fail("entered with interrupts on");
	return 1;
}

static int
check_stacks(const struct kernel_args* args)
{
	for (uint32_t i = 0; i < args->cpu_count; i++) {
		const struct ka_range* stack = &args->cpu_stacks[i];
		if (stack->size == 0 || (stack->start & (PAGE_SIZE - 1)) != 0
			|| !is_mapped(stack->start, stack->size))
			return check_fail("stack %u at %#lx size %#lx is not mapped", i,
				stack->start, stack->size);
		for (uint32_t j = 0; j < i; j++) {
			const struct ka_range* other = &args->cpu_stacks[j];
			/* The ranges are half open: a stack that ends at 0x3000 does not overlap one that
			   starts there. */
			if (stack->start < other->start + other->size
				&& other->start < stack->start + stack->size)
				return check_fail("stacks %u and %u overlap", j, i);
		}
		for (uint32_t j = 0; j < i; j++) {
			if (args->cpu_apic_ids[j] == args->cpu_apic_ids[i])
				return check_fail("processors %u and %u share APIC id %u", j,
					i, args->cpu_apic_ids[i]);
		}
	}
	return 1;
}

/* Processors start one after the other before the boot processor enters;
   a second is plenty for the last one to report in. */
static uint32_t
wait_for_processors(const struct kernel_args* args)
{
	uint64_t clock = args->cpu_clock_speed != 0 ? args->cpu_clock_speed
		: DEFAULT_CLOCK;
	/* The clock speed is taken as time stamp ticks per second, so adding it once sets the deadline
	   a second ahead. */
	uint64_t deadline = read_tsc() + clock;
	uint32_t arrived;
	do {
		/* Starts at 1 for the boot processor, which runs this loop and sets no flag. The sum is
		   taken afresh in each round, and after a timeout the partial count is returned for
		   check_cpus to report. */
		arrived = 1;
		for (uint32_t i = 1; i < args->cpu_count; i++)
			arrived += __atomic_load_n(&gCpuArrived[i], __ATOMIC_ACQUIRE);
		if (arrived == args->cpu_count)
			break;
		cpu_pause();
	} while (read_tsc() < deadline);
	return arrived;
}

static int
check_processor_state(const struct kernel_args* args, uint32_t cpu)
{
	const struct cpu_state* state = &gCpuStates[cpu];
	const struct ka_range* stack = &args->cpu_stacks[cpu];
	/* The top is allowed because an empty stack has its pointer at start + size. The bottom is
	   not, as nothing could be pushed there any more. */
	if (state->rsp <= stack->start || state->rsp > stack->start + stack->size)
		return check_fail("processor %u runs on %#lx, outside its stack", cpu,
			state->rsp);
	if (state->cs != KERNEL_CODE || state->ss != KERNEL_DATA
		|| (state->rflags & INTERRUPT_FLAG) != 0
		|| state->cr3 != gCpuStates[0].cr3)
		return check_fail("processor %u: CS %#x SS %#x RFLAGS %#lx CR3 %#lx",
			cpu, state->cs, state->ss, state->rflags, state->cr3);
	/* the number it was entered with is the one the loader recorded */
	if (args->local_apic_physical != 0
		&& state->apic_id != args->cpu_apic_ids[cpu])
		return check_fail("processor %u has APIC id %u, recorded %u", cpu,
			state->apic_id, args->cpu_apic_ids[cpu]);
	return 1;
}

int
check_cpus(const struct kernel_args* args,
	const struct expectations* expected)
{
	uint32_t count = args->cpu_count;
	report_value("cpu_count", "%u", count);
	/* Guards the later loops, which use the count to index the stacks, APIC ids and flags. */
	if (count == 0 || count > KA_MAX_CPUS)
		return check_fail("cpu_count %u", count);
	if (expected->cpus.present && count != expected->cpus.value)
		return check_fail("cpu_count %u, expected %lu", count,
			expected->cpus.value);
	if (!check_stacks(args))
		return 0;
	uint32_t arrived = wait_for_processors(args);
	report_value("cpus_arrived", "%u", arrived);
	/* The states may be examined only once all have arrived; the slot of a missing processor might
	   not be filled in. */
	if (arrived != count)
		return check_fail("only %u of %u processors entered the kernel",
			arrived, count);
	for (uint32_t i = 0; i < count; i++) {
		if (!check_processor_state(args, i))
			return 0;
	}
	return 1;
}
