/*
 * Collects the version and comparison operator of one dependency into the resolvable expression
 * held in the shared package-info value. The major number arrives as the attribute itself, while
 * the smaller version parts come as its children and go through a nested handler into the same
 * version data.
 */
#include "qpkg/info/PackageResolvableExpressionAttributeHandler.h"

#include "qpkg/YErrorOutput.h"
#include "qpkg/info/version_child_handler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


ReaderImplBase::PackageResolvableExpressionAttributeHandler::
	PackageResolvableExpressionAttributeHandler(
		YPackageInfoAttributeValue& packageInfoValue)
	:
	PackageInfoAttributeHandlerBase(packageInfoValue)
{
}


status_t
ReaderImplBase::PackageResolvableExpressionAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler** _handler)
{
	YPackageResolvableExpressionData& expression
		= fPackageInfoValue.resolvableExpression;
	switch (id) {
		case kAttributePackageVersionMajor:
			// Only a version sets this flag; an operator on its own leaves it as it was.
			expression.haveOpAndVersion = true;
			expression.version.major = value.string;
			return hand_out_nested_version_handler(fPackageInfoValue,
				expression.version, _handler) ? STATUS_OK : STATUS_NO_MEMORY;
		case kAttributePackageResolvableOperator:
			// The range check comes before the narrowing to uint32, so a huge number cannot be cut
			// down to one that looks valid.
			if (value.unsignedInt > kMaxResolvableOperator) {
				context->errorOutput->PrintError("Error: Invalid package "
					"attribute section: invalid package resolvable operator "
					"%lld encountered\n", (long long)value.unsignedInt);
				return STATUS_BAD_DATA;
			}
			expression.op = (uint32)value.unsignedInt;
			return STATUS_OK;
		default:
			return UnexpectedAttribute(context, id,
				" when parsing package resolvable-expression");
	}
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
