// Character classes: the loader's must match the host's "C" locale for
// every value a caller may pass (EOF and all unsigned char values).
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <quelt_names.h>


// Calls each loader function and its host counterpart with the same argument and compares the
// answers, going from EOF, which is -1, through 0 up to 255. The functions sit in one table, so a
// new one needs only a row.
TEST(CtypeTest, ClassesAndCaseMappingMatchTheCLocale)
{
	struct Function {
		const char* name;
		int (*loader)(int);
		int (*host)(int);
		bool isClass;
	};
	const Function kFunctions[] = {
		{ "isalnum", quelt_isalnum, isalnum, true },
		{ "isalpha", quelt_isalpha, isalpha, true },
		{ "isblank", quelt_isblank, isblank, true },
		{ "iscntrl", quelt_iscntrl, iscntrl, true },
		{ "isdigit", quelt_isdigit, isdigit, true },
		{ "isgraph", quelt_isgraph, isgraph, true },
		{ "islower", quelt_islower, islower, true },
		{ "isprint", quelt_isprint, isprint, true },
		{ "ispunct", quelt_ispunct, ispunct, true },
		{ "isspace", quelt_isspace, isspace, true },
		{ "isupper", quelt_isupper, isupper, true },
		{ "isxdigit", quelt_isxdigit, isxdigit, true },
		{ "tolower", quelt_tolower, tolower, false },
		{ "toupper", quelt_toupper, toupper, false },
	};
	for (const Function& function : kFunctions) {
		for (int c = EOF; c <= 255; c++) {
			int expected = function.host(c);
			int actual = function.loader(c);
			// Class functions promise only zero or nonzero, so the two sides may return different
			// nonzero values and are compared as truth values. The case mappings return a
			// character, which must match exactly.
			if (function.isClass)
				EXPECT_EQ(actual != 0, expected != 0)
					<< function.name << ' ' << c;
			else
				EXPECT_EQ(actual, expected) << function.name << ' ' << c;
		}
	}
}
