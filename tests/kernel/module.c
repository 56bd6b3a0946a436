/* A boot module: a small image linked like the kernel, at base 0 (the
   kernel relocates modules itself). MODULE_NAME names it. */
struct module_info {
	const char* name;
	int (*init)(void);
};

static int sInitCount;

static int
module_init(void)
{
	return ++sInitCount;
}

int module_state;

struct module_info gModuleInfo = { MODULE_NAME, module_init };
void* const gModuleState = &module_state;

int
module_entry(void)
{
	return gModuleInfo.init() + module_state;
}
