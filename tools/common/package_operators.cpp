/*
 * Maps an operator number, 0 for "<" to 5 for ">", to its text.
 */
#include "package_operators.h"

const char* const kResolvableOperatorNames[6] = {"<", "<=", "==", "!=", ">=",
	">"};
