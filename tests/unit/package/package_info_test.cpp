// The package-info attributes: what each delivers, the nested versions,
// resolvables and users, and the checks that refuse a package.
#include "qpkg_builder.h"
#include "qpkg_reading.h"

namespace {

using namespace test;
using namespace test::qpkg;
using namespace YPackageKit;

// Each test builds an attribute list with the builder's helpers, has it read, and compares what
// the recording handler and error output gathered. ReadAttributes() puts the list in the
// attributes section and leaves the TOC as a bare terminator, so what arrives in infos comes from
// that list. The minor version selects the reader's temper: at 1 an unexpected attribute refuses
// the package, at 2 it is passed over.
class PackageInfoTest : public PackageTest {
protected:
	void ReadAttributes(const std::vector<Attribute>& attributes,
		ReadResult& result, uint16_t minorVersion = 1)
	{
		// Everything but the tree and the minor version keeps the builder's defaults: an
		// uncompressed heap, no string tables and an empty TOC.
		Package package;
		package.minorVersion = minorVersion;
		package.attributeTree = attribute_list(attributes);
		Read(package.Build(), result);
		// A fatal assertion leaves only this helper, not the test that called it. parseStatus then
		// still holds its initial STATUS_OK, so a failure reported here explains whatever the
		// caller reports next.
		ASSERT_EQ(result.initStatus, STATUS_OK) << result.errors.All();
	}
};

TEST_F(PackageInfoTest, StringAttributesKeepTheirIDs)
{
	// Left is the id written into the file, right the id the handler must be given. The two
	// numberings differ, for instance 15 in the file for the name becomes 0 and 18 for the vendor
	// becomes 3. The right side is spelled as plain numbers, so renumbering the reader's constants
	// makes this test fail.
	const std::pair<uint8_t, int32_t> kCases[] = {
		{kPackageName, 0}, {kPackageSummary, 1}, {kPackageDescription, 2},
		{kPackageVendor, 3}, {kPackagePackager, 4}, {kPackageCopyright, 7},
		{kPackageLicense, 8}, {kPackageReplaces, 14}, {kPackageUrl, 16},
		{kPackageSourceUrl, 17}, {kPackageChecksum, 18}, {kInstallPath, 19},
		{kBasePackage, 20}, {kPackageGroup, 24}, {kPostInstallScript, 25},
		{kPreUninstallScript, 26},
	};
	std::vector<Attribute> attributes;
	for (const auto& testCase : kCases) {
		// The text carries the file id, such as "value 15" for the name, so a value delivered
		// under another attribute's id is noticed.
		attributes.push_back(string_attribute(testCase.first,
			"value " + std::to_string(testCase.first)));
	}
	ReadResult result;
	ReadAttributes(attributes, result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	// Checked fatally because the loop below indexes infos by the position in kCases.
	ASSERT_EQ(result.handler.infos.size(), std::size(kCases));
	// Values are expected in the order in which the file lists them.
	for (size_t i = 0; i < std::size(kCases); i++) {
		EXPECT_EQ(result.handler.infos[i].id, kCases[i].second);
		EXPECT_EQ(std::string(result.handler.infos[i].value.string),
			"value " + std::to_string(kCases[i].first));
	}
}

TEST_F(PackageInfoTest, NumbersAndTheirLimits)
{
	ReadResult result;
	// The flags take two bytes (encoding 1) so that a value wider than eight bits can be stored;
	// the architecture takes one byte (encoding 0).
	ReadAttributes({uint_attribute(kPackageFlags, 0x1ff, 1),
		uint_attribute(kPackageArchitecture, 10, 0)}, result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	ASSERT_EQ(result.handler.infos.size(), 2u);
	EXPECT_EQ(result.handler.infos[0].id, kPackageInfoAttributeFlags);
	// Only the low eight bits survive: 0x1ff is delivered as 0xff, without an error.
	EXPECT_EQ(result.handler.infos[0].value.unsignedInt, 0xffu);
	EXPECT_EQ(result.handler.infos[1].id, kPackageInfoAttributeArchitecture);
	EXPECT_EQ(result.handler.infos[1].value.unsignedInt, 10u);

	// 10 was accepted above and 11 is the first value refused, which pins the upper limit from
	// both sides.
	ReadResult bad;
	ReadAttributes({uint_attribute(kPackageArchitecture, 11, 0)}, bad);
	EXPECT_EQ(bad.parseStatus, STATUS_BAD_DATA);
	// The message names the section and the offending number, and it is compared whole, including
	// the newline.
	EXPECT_EQ(bad.errors.All(), "Error: Invalid package attribute section: "
		"Invalid package architecture 11 encountered\n");
	// The TOC is not parsed after a failed attributes section.
	EXPECT_EQ(bad.handler.events, std::vector<std::string>{"error"});
}

TEST_F(PackageInfoTest, TopLevelVersion)
{
	ReadResult result;
	// A version is a major attribute whose children hold the remaining parts. The revision is
	// written in eight bytes with a bit set above the low 32.
	ReadAttributes({string_attribute(kVersionMajor, "1", true).Children({
		string_attribute(kVersionMinor, "2"),
		string_attribute(kVersionMicro, "3"),
		string_attribute(kVersionPrerelease, "beta"),
		uint_attribute(kVersionRevision, 0x100000005ull, 3)})}, result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	// The parts are gathered into one value; the children are not delivered on their own.
	ASSERT_EQ(result.handler.infos.size(), 1u);
	const YPackageVersionData& version = result.handler.infos[0].value.version;
	EXPECT_EQ(result.handler.infos[0].id, kPackageInfoAttributeVersion);
	EXPECT_STREQ(version.major, "1");
	EXPECT_STREQ(version.minor, "2");
	EXPECT_STREQ(version.micro, "3");
	EXPECT_STREQ(version.preRelease, "beta");
	// 0x100000005 is cut to its low 32 bits, which leaves 5.
	EXPECT_EQ(version.revision, 5u);
}

TEST_F(PackageInfoTest, ProvidesWithNestedVersions)
{
	ReadResult result;
	// The version and the compatible version each have a minor child with the same id, so the
	// reader must tell them apart by their parent. All four parts are chosen so that within each
	// position the two versions differ: 2.1 against 1.9.
	ReadAttributes({string_attribute(kPackageProvides, "lib", true).Children({
		string_attribute(kVersionMajor, "2", true).Children({
			string_attribute(kVersionMinor, "1")}),
		string_attribute(kProvidesCompatible, "1", true).Children({
			string_attribute(kVersionMinor, "9")}),
	})}, result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	// Delivered once, when the provides list ends.
	ASSERT_EQ(result.handler.infos.size(), 1u);
	const YPackageResolvableData& resolvable
		= result.handler.infos[0].value.resolvable;
	EXPECT_EQ(result.handler.infos[0].id, kPackageInfoAttributeProvides);
	EXPECT_STREQ(resolvable.name, "lib");
	// The flags tell whether each version was present, separately from its contents.
	EXPECT_TRUE(resolvable.haveVersion);
	EXPECT_STREQ(resolvable.version.major, "2");
	EXPECT_STREQ(resolvable.version.minor, "1");
	EXPECT_TRUE(resolvable.haveCompatibleVersion);
	EXPECT_STREQ(resolvable.compatibleVersion.major, "1");
	EXPECT_STREQ(resolvable.compatibleVersion.minor, "9");
}

TEST_F(PackageInfoTest, DependencyExpressions)
{
	ReadResult result;
	// Four kinds of dependency share one expression type. Only the second has children, so the
	// others show what a bare name yields.
	ReadAttributes({
		string_attribute(kPackageRequires, "plain"),
		string_attribute(kPackageSupplements, "s", true).Children({
			uint_attribute(kResolvableOperator, 5, 0),
			string_attribute(kVersionMajor, "3")}),
		string_attribute(kPackageConflicts, "c"),
		string_attribute(kPackageFreshens, "f"),
	}, result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	ASSERT_EQ(result.handler.infos.size(), 4u);
	EXPECT_EQ(result.handler.infos[0].id, kPackageInfoAttributeRequires);
	// Without children there is neither operator nor version, and the flag says so; op and version
	// carry meaning only when it is set.
	EXPECT_FALSE(result.handler.infos[0].value.resolvableExpression
		.haveOpAndVersion);
	const YPackageResolvableExpressionData& expression
		= result.handler.infos[1].value.resolvableExpression;
	EXPECT_EQ(result.handler.infos[1].id, kPackageInfoAttributeSupplements);
	// 5 is accepted here and 6 is refused below, so the two reads together fix the highest
	// operator.
	EXPECT_EQ(expression.op, 5u);
	EXPECT_TRUE(expression.haveOpAndVersion);
	EXPECT_STREQ(expression.version.major, "3");
	EXPECT_EQ(result.handler.infos[2].id, kPackageInfoAttributeConflicts);
	EXPECT_EQ(result.handler.infos[3].id, kPackageInfoAttributeFreshens);

	// A separate result, because error messages add up across reads into the same one.
	ReadResult bad;
	ReadAttributes({string_attribute(kPackageRequires, "r", true).Children({
		uint_attribute(kResolvableOperator, 6, 0)})}, bad);
	EXPECT_EQ(bad.parseStatus, STATUS_BAD_DATA);
	EXPECT_EQ(bad.errors.All(), "Error: Invalid package attribute section: "
		"invalid package resolvable operator 6 encountered\n");
}

TEST_F(PackageInfoTest, WritableAndSettingsFiles)
{
	ReadResult result;
	// The first file has no children, to show the defaults. The second sets both of its
	// properties, and the third is a user settings file, which takes a template instead of an
	// update type.
	ReadAttributes({
		string_attribute(kGlobalWritableFile, "settings/a"),
		string_attribute(kGlobalWritableFile, "settings/b", true).Children({
			uint_attribute(kWritableFileUpdateType, 2, 0),
			uint_attribute(kIsWritableDirectory, 1, 0)}),
		string_attribute(kUserSettingsFile, "u", true).Children({
			string_attribute(kSettingsFileTemplate, "t"),
			uint_attribute(kIsWritableDirectory, 0, 0)}),
	}, result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	ASSERT_EQ(result.handler.infos.size(), 3u);
	// 3 is what the handler sees when the file states no update type. It is not a value a file may
	// contain, as the refused read at the end of this test shows.
	EXPECT_EQ(result.handler.infos[0].value.globalWritableFileInfo.updateType,
		3u);
	EXPECT_EQ(result.handler.infos[1].value.globalWritableFileInfo.updateType,
		2u);
	EXPECT_TRUE(result.handler.infos[1].value.globalWritableFileInfo
		.isDirectory);
	EXPECT_EQ(result.handler.infos[2].id,
		kPackageInfoAttributeUserSettingsFiles);
	EXPECT_STREQ(result.handler.infos[2].value.userSettingsFileInfo
		.templatePath, "t");

	// The largest update type a file may state is 2, used above; 3 is reserved for the unstated
	// case and so counts as bad data.
	ReadResult bad;
	ReadAttributes({string_attribute(kGlobalWritableFile, "x", true)
		.Children({uint_attribute(kWritableFileUpdateType, 3, 0)})}, bad);
	EXPECT_EQ(bad.parseStatus, STATUS_BAD_DATA);
	EXPECT_EQ(bad.errors.All(), "Error: Invalid package attribute section: "
		"invalid global settings file update type 3 encountered\n");
}

TEST_F(PackageInfoTest, UserWithNineGroups)
{
	std::vector<Attribute> children = {
		string_attribute(kUserRealName, "Real"),
		string_attribute(kUserHome, "/home"),
		string_attribute(kUserShell, "/bin/sh")};
	// The group attribute repeats, once per group, from "g0" to "g8", unlike the other user
	// properties, which occur once.
	for (int i = 0; i < 9; i++)
		children.push_back(string_attribute(kUserGroup, "g" + std::to_string(i)));
	ReadResult result;
	ReadAttributes({string_attribute(kPackageUser, "user", true)
		.Children(children)}, result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	// The user and its groups arrive as one value, not as one per group.
	ASSERT_EQ(result.handler.infos.size(), 1u);
	const RecordedInfo& info = result.handler.infos[0];
	EXPECT_EQ(info.id, kPackageInfoAttributeUsers);
	EXPECT_STREQ(info.value.user.name, "user");
	EXPECT_STREQ(info.value.user.realName, "Real");
	EXPECT_STREQ(info.value.user.shell, "/bin/sh");
	// Read from the strings the handler copied during the callback. The size is checked fatally
	// before index 8 is used.
	ASSERT_EQ(info.groups.size(), 9u);
	EXPECT_EQ(info.groups[8], "g8");
}

// One attribute that does not belong where it stands, with the full message expected at minor
// version 1. The name only labels failures.
struct UnexpectedCase {
	const char* name;
	Attribute attribute;
	std::string message;
};

TEST_F(PackageInfoTest, UnexpectedChildAttributes)
{
	const std::string kPrefix = "Error: Invalid package attribute section: "
		"unexpected package attribute id ";
	// The top-level case uses a file entry attribute, id 1. The others put a package name, id 15,
	// under a parent that has no such child, so the message shows which nested handler refused it.
	const UnexpectedCase kCases[] = {
		{"top level", uint_attribute(kFileType, 1, 0),
			kPrefix + "1 encountered\n"},
		{"version", string_attribute(kVersionMajor, "1", true).Children({
			string_attribute(kPackageName, "x")}),
			kPrefix + "15 encountered when parsing package version\n"},
		{"resolvable", string_attribute(kPackageProvides, "p", true).Children({
			string_attribute(kPackageName, "x")}),
			kPrefix + "15 encountered when parsing package resolvable\n"},
		{"expression", string_attribute(kPackageRequires, "p", true).Children({
			string_attribute(kPackageName, "x")}),
			kPrefix + "15 encountered when parsing package "
				"resolvable-expression\n"},
		{"global file", string_attribute(kGlobalWritableFile, "p", true)
			.Children({string_attribute(kPackageName, "x")}),
			kPrefix + "15 encountered when parsing global settings file "
				"info\n"},
		{"user file", string_attribute(kUserSettingsFile, "p", true)
			.Children({string_attribute(kPackageName, "x")}),
			kPrefix + "15 encountered when parsing user settings file info\n"},
		{"user", string_attribute(kPackageUser, "p", true).Children({
			string_attribute(kPackageName, "x")}),
			kPrefix + "15 encountered when parsing user settings file info\n"},
	};
	for (const UnexpectedCase& testCase : kCases) {
		// Adds the case's name to failures inside the loop, which would otherwise all point at the
		// same lines.
		SCOPED_TRACE(testCase.name);
		ReadResult result;
		ReadAttributes({testCase.attribute}, result);
		EXPECT_EQ(result.parseStatus, STATUS_BAD_DATA);
		EXPECT_EQ(result.errors.All(), testCase.message);

		// A newer minor version skips them silently.
		ReadResult lenient;
		// The same bytes apart from the header's minor version, so the differing outcome is due to
		// that field alone.
		ReadAttributes({testCase.attribute}, lenient, 2);
		EXPECT_EQ(lenient.parseStatus, STATUS_OK) << lenient.errors.All();
	}
}

TEST_F(PackageInfoTest, NameWithChildrenIsNeverDelivered)
{
	ReadResult result;
	// The name is an ordinary string attribute, but here it is flagged as having children. At
	// minor version 1 this is still no error.
	ReadAttributes({string_attribute(kPackageName, "n", true).Children({
		string_attribute(kPackageSummary, "s")})}, result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	// Neither the name nor the summary below it reaches the handler.
	EXPECT_TRUE(result.handler.infos.empty());
}

TEST_F(PackageInfoTest, UnknownTopLevelIDInNewerMinorVersion)
{
	ReadResult result;
	// 60 is not among the ids the builder lists, yet it fits the seven bits a tag has for the id,
	// so the attribute itself is well formed.
	ReadAttributes({uint_attribute(60, 1, 0)}, result, 2);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	ASSERT_EQ(result.handler.infos.size(), 1u);
	// An unknown attribute is still announced, with the id for none, rather than dropped.
	EXPECT_EQ(result.handler.infos[0].id, kPackageInfoAttributeNone);
	// The whole value must be zero, so that the 1 stored in the file does not show through under
	// an id that gives it no meaning.
	for (uint8_t byte : result.handler.infos[0].value.storage)
		ASSERT_EQ(byte, 0);
}

TEST_F(PackageInfoTest, UnsupportedAnswerIsForgivenOnlyWhenLenient)
{
	// The reader is driven by hand here because Read() installs a fresh handler, which would put
	// infoResult back to STATUS_OK.
	for (uint16_t minor : {1, 2}) {
		Package package;
		package.minorVersion = minor;
		package.attributeTree = attribute_list({
			string_attribute(kPackageName, "n")});
		// Held in a variable because the stream is given a pointer to these bytes and reads them
		// until parsing ends.
		std::string file = package.Build();
		YMemoryIO stream((const void*)file.data(), file.size());
		RecordingErrorOutput errors;
		PackageReaderImpl reader(&errors);
		ASSERT_EQ(reader.Init(&stream, false, 0), STATUS_OK);
		RecordingContentHandler handler;
		handler.infoResult = STATUS_OPERATION_NOT_SUPPORTED;
		// At minor version 1 the handler's own status comes back from ParseContent(); at 2 this
		// particular status does not stop the parse.
		EXPECT_EQ(reader.ParseContent(&handler), minor == 2
			? STATUS_OK : STATUS_OPERATION_NOT_SUPPORTED);
	}
}

TEST_F(PackageInfoTest, InlineDataInTheAttributesSectionIsSkippedInPlace)
{
	// A newer minor version with an unknown raw attribute: its bytes are
	// the section's own, and the name after it still parses.
	Package package;
	package.minorVersion = 2;
	package.tocTree = attribute_list({entry("f", {
		inline_data_attribute("toc")})});
	package.attributeTree = attribute_list({
		{tag(60, kTypeRaw, 0, false) + leb128(3) + std::string("\x01\x02\x03")},
		string_attribute(kPackageName, "after")});
	// ReadAttributes() fills only one section, and this test needs a TOC entry with inline data as
	// well.
	ReadResult result;
	Read(package.Build(), result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	// The first is the unknown raw attribute. The second can be right only if the reader moved
	// past the length byte and the three data bytes exactly.
	ASSERT_EQ(result.handler.infos.size(), 2u);
	EXPECT_STREQ(result.handler.infos[1].value.string, "after");
	// The entry's inline data must come from the TOC, not from the bytes of the other section.
	// Should "f" be missing, the map yields an empty record and the comparison fails.
	EXPECT_EQ(result.handler.entries["f"].data, "toc");
}

TEST_F(PackageInfoTest, TopLevelOfTheTOCCarriesPackageInfo)
{
	// The attributes section stays an empty list, so the one value expected below can come only
	// from the TOC.
	Package package;
	package.tocTree = attribute_list({string_attribute(kPackageVendor, "v")});
	ReadResult result;
	Read(package.Build(), result);
	ASSERT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	ASSERT_EQ(result.handler.infos.size(), 1u);
	EXPECT_EQ(result.handler.infos[0].id, kPackageInfoAttributeVendor);
}

}	// namespace
