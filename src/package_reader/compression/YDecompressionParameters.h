// Base of the parameter records handed to a compression algorithm when it
// decompresses.
#ifndef PACKAGE_READER_Y_DECOMPRESSION_PARAMETERS_H
#define PACKAGE_READER_Y_DECOMPRESSION_PARAMETERS_H

class YDecompressionParameters {
public:
	YDecompressionParameters() {}
	virtual ~YDecompressionParameters() {}
};

#endif
