/*
 * Translates a partition type GUID into a readable name through a fixed table. The GUID is first
 * turned into text by guid_to_string, then compared with the rows from top to bottom until one
 * matches. The table is constant and the text lives on the stack, so lookups share no changing
 * state and need no setup or particular order of calls.
 */
#include "gpt_types.h"

#include <string.h>


namespace {

// One row of the table. Both pointers refer to string literals, so they stay valid for the life of
// the program and nothing has to free them.
struct type_map {
	// Must be the full 36 characters with hyphens in the places guid_to_string puts them, and no
	// braces. A row written differently raises no error; it just never matches.
	const char* guid;
	const char* name;
};

// Searched in order. The GUIDs are the published partition type GUIDs in
// their usual text form, which is how tools and documents show them; the
// lookup compares a GUID's own text form, i.e. its 16 on-disk bytes.
static const type_map kTypeMap[] = {
	{"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system data"},
	{"21686148-6449-6E6F-744E-656564454649", "BIOS boot data"},
	{"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition nest"},
	{"59465331-3BA3-10F1-802A-5175656C7421", "Yeo File System"},
	{"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux data"},
	{"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux data (LVM)"},
	{"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux data (RAID)"},
	{"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
	{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Windows data"},
	{"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft Reserved"},
	{"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Microsoft Recovery"},
	{"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Microsoft LDM metadata"},
	{"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Microsoft LDM data"},
	{"426F6F74-0000-11AA-AA11-00306543ECAC", "Apple boot"},
	{"48465300-0000-11AA-AA11-00306543ECAC", "Apple data (HFS+)"},
	{"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple data"},
	{"55465300-0000-11AA-AA11-00306543ECAC", "Apple data (UFS)"},
	{"52414944-0000-11AA-AA11-00306543ECAC", "Apple RAID"},
	{"52414944-5F4F-11AA-AA11-00306543ECAC", "Apple RAID, offline"},
	{"FE3A2A5D-4F32-41A7-B725-ACCC3285A309", "ChromeOS kernel"},
	{"3CB8E202-3B7E-47DD-8A3C-7FF2A13CFCEC", "ChromeOS rootfs"},
	{"83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "FreeBSD boot"},
	{"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
	{"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data (UFS)"},
	{"516E7CBA-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data (ZFS)"},
	{"516E7CB8-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data (vinum)"},
	{"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD swap"},
	{"85D5E45E-237C-11E1-B4B3-E89A8F7FC3A7", "MidnightBSD boot"},
	{"85D5E45A-237C-11E1-B4B3-E89A8F7FC3A7", "MidnightBSD data"},
	{"85D5E45B-237C-11E1-B4B3-E89A8F7FC3A7", "MidnightBSD swap"},
	{"2DB519C4-B10F-11DC-B99B-0019D1879648", "NetBSD data (ccd)"},
	{"2DB519EC-B10F-11DC-B99B-0019D1879648", "NetBSD data (encrypted)"},
	{"49F48D5A-B10E-11DC-B99B-0019D1879648", "NetBSD data (ffs)"},
	{"49F48D82-B10E-11DC-B99B-0019D1879648", "NetBSD data (lfs)"},
	{"49F48D32-B10E-11DC-B99B-0019D1879648", "NetBSD swap"},
	{"49F48DAA-B10E-11DC-B99B-0019D1879648", "NetBSD RAID"},
	{"824CC7A0-36A8-11E3-890A-952519AD3F61", "OpenBSD data"},
	{"9D087404-1CA5-11DC-8817-01301BB8A9F5", "DragonFlyBSD data {l32}"},
	{"3D48CE54-1D16-11DC-8696-01301BB8A9F5", "DragonFlyBSD data {l64)"},
	{"BD215AB2-1D16-11DC-8696-01301BB8A9F5", "DragonFlyBSD data (legacy)"},
	{"DBD5211B-1CA5-11DC-8817-01301BB8A9F5", "DragonFlyBSD data (ccd)"},
	{"61DC63AC-6E38-11DC-8513-01301BB8A9F5", "DragonFlyBSD data (hammer)"},
	{"5CBB9AD1-862D-11DC-A94D-01301BB8A9F5", "DragonFlyBSD data (hammer2)"},
	{"9D58FDBD-1CA5-11DC-8817-01301BB8A9F5", "DragonFlyBSD swap"},
	{"9D94CE7C-1CA5-11DC-8817-01301BB8A9F5", "DragonFlyBSD data (ufs)"},
	{"9DD4478F-1CA5-11DC-8817-01301BB8A9F5", "DragonFlyBSD data (vinum)"},
	{"44479540-F297-41B2-9AF7-D131D5F0458A", "Freedesktop x86 root"},
	{"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Freedesktop x86_64 root"},
	{"69DAD710-2CE4-4E3C-B16C-21A1D49ABED3", "Freedesktop Arm root"},
	{"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "Freedesktop Arm64 root"},
	{"993D8D3D-F80E-4225-855A-9DAF8ED7EA97", "Freedesktop IA-64 root"},
	{"D13C5D3B-B5D1-422A-B29F-9454FDC89D76", "Freedesktop x86 root verity"},
	{"2C7357ED-EBD2-46D9-AEC1-23D437EC2BF5", "Freedesktop x86-64 root verity"},
	{"7386CDF2-203C-47A9-A498-F2ECCE45A2D6", "Freedesktop Arm root verity"},
	{"DF3300CE-D69F-4C92-978C-9BFB0F38D820", "Freedesktop Arm64 root verity"},
	{"86ED10D5-B607-45BB-8957-D350F23D0571", "Freedesktop IA-64 root verity"},
	{"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Freedesktop home"},
	{"3B8F8425-20E0-4F3B-907F-1A25A76F98E8", "Freedesktop server data"},
	{"AA31E02A-400F-11DB-9590-000C2911D1B8", "VMware (vmfs)"},
	{"9D275380-40AD-11DB-BF97-000C2911D1B8", "VMware (diag)"},
	{"9198EFFC-31C0-11DB-8F78-000C2911D1B8", "VMware (resereved)"},
	{"381CFCCC-7288-11E0-92EE-000C2911D0B2", "VMware (vsan)"},
	{"9E1A2D38-C612-4316-AA26-8B49521E5A8B", "IBM prep-boot"},
	{"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Systemd bootloader"},
	{"CEF5A9AD-73BC-4601-89F3-CDEEEEE321A1", "QNX data"},
	{"6A898CC3-1DD2-11B2-99A6-080020736631", "Solaris data (ZFS)"},
};

}	// namespace


// The returned name points into the table, so callers must neither change nor free it. For
// example, a GUID with data1 0xC12A7328, data2 0xF81F, data3 0x11D2 and data4 BA 4B 00 A0 C9 3E C9
// 3B becomes "c12a7328-f81f-11d2-ba4b-00a0c93ec93b", which matches the first row and yields "EFI
// system data".
const char*
get_partition_type(const guid_t& guid)
{
	// Holds 36 characters and the NUL; a shorter buffer would cut the text and no full-length row
	// could match it.
	char text[kGUIDStringLength];
	guid_to_string(guid, text, sizeof(text));

	// The bound comes from the array itself, so a new row needs no count updated. If two rows had
	// the same GUID, the earlier one would win.
	for (size_t i = 0; i < sizeof(kTypeMap) / sizeof(kTypeMap[0]); i++) {
		// Case must be ignored: guid_to_string writes lowercase digits while the rows use
		// uppercase, so strcmp would fail on any row with a letter.
		if (strcasecmp(kTypeMap[i].guid, text) == 0)
			return kTypeMap[i].name;
	}
	// An unknown type is an ordinary result, so callers have to test for null before using the
	// name as a string.
	return nullptr;
}
