// How the package tools write the comparison operators of package
// dependencies, by the number a package stores for each.
#ifndef TOOLS_PACKAGE_OPERATORS_H
#define TOOLS_PACKAGE_OPERATORS_H

extern const char* const kResolvableOperatorNames[6];

#endif
