/* What each processor found on entering the kernel. */
#ifndef CPU_STATE_H
#define CPU_STATE_H

#include <stdint.h>

struct cpu_state {
	uint64_t rsp;
	uint64_t rflags;
	uint64_t cr3;
	uint16_t cs;
	uint16_t ss;
	uint16_t data_segments;		/* DS | ES | FS | GS */
	uint32_t apic_id;
};

/* Index: processor number. arrived is written last, atomically. */
extern struct cpu_state gCpuStates[64];
extern int gCpuArrived[64];
/* The boot processor's time stamp counter when it entered the kernel. */
extern uint64_t gEntryTimeStamp;

void capture_cpu_state(struct cpu_state* state);

#endif
