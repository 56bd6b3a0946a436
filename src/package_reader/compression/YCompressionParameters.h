// Base of the parameter records handed to a compression algorithm when it
// compresses.
#ifndef PACKAGE_READER_Y_COMPRESSION_PARAMETERS_H
#define PACKAGE_READER_Y_COMPRESSION_PARAMETERS_H

class YCompressionParameters {
public:
	YCompressionParameters() {}
	// Out of line: the class's table lives with the loader code that
	// deletes its objects.
	virtual ~YCompressionParameters();
};

#endif
