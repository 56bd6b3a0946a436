// Base of the parameter records handed to a compression algorithm when it
// decompresses.
#ifndef PACKAGE_READER_Y_DECOMPRESSION_PARAMETERS_H
#define PACKAGE_READER_Y_DECOMPRESSION_PARAMETERS_H

class YDecompressionParameters {
public:
	YDecompressionParameters() {}
	// Out of line: the class's table lives with the loader code that
	// deletes its objects.
	virtual ~YDecompressionParameters();
};

#endif
