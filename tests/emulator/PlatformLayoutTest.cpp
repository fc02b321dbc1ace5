// Every platform declaration compiled together, and the byte-level accessors of the packed
// records checked against hand-made images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/GraphicsPixel.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Guid/HobList.h"
#include "platform/HiiPackages.h"
#include "platform/Ifr.h"
#include "platform/PiFirmwareFile.h"
#include "platform/PiFirmwareVolume.h"
#include "platform/Protocol/AbsolutePointer.h"
#include "platform/Protocol/AltFrontEnd.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/ComponentName.h"
#include "platform/Protocol/ComponentName2.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DevicePathToText.h"
#include "platform/Protocol/DiskIo.h"
#include "platform/Protocol/DriverHealth.h"
#include "platform/Protocol/EdidActive.h"
#include "platform/Protocol/EdidDiscovered.h"
#include "platform/Protocol/File.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/FirmwareVolumeBlock.h"
#include "platform/Protocol/FormBrowser2.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiFont.h"
#include "platform/Protocol/HiiImage.h"
#include "platform/Protocol/HiiPackageList.h"
#include "platform/Protocol/HiiString.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/LogoInvalidate.h"
#include "platform/Protocol/PciIo.h"
#include "platform/Protocol/PointerDevice.h"
#include "platform/Protocol/PostServices.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "platform/Protocol/SimplePointer.h"
#include "platform/Protocol/StatusCode.h"
#include "platform/Protocol/UnicodeCollation.h"
#include "platform/Uefi.h"

namespace {

// Registry form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" of a GUID.
std::string GuidText(const EFI_GUID &g) {
  // The text takes 32 hex digits, 4 hyphens and the terminator, 37 bytes in all, so 40 is enough.
  char text[40];
  // Data1 to Data3 are printed as integers, so their digits come out most significant first
  // whatever their byte order in memory. Data4 is a plain byte array and is printed in storage
  // order.
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

TEST(PlatformLayout, GuidsMatchTheirRegistryForm) {
  // GUIDs typed by hand from their registry form; a slip in one byte breaks interoperation.
  struct Case {
    const EFI_GUID *guid;
    const char *text;
  } cases[] = {
      {&gPostServicesProtocolGuid, "8A91B1E1-56C7-4ADC-ABEB-1C2CA1729EFF"},
      {&gLogoInvalidateProtocolGuid, "73905351-EB4D-4637-A83B-D1BF6C1C48EB"},
      {&gAltFrontEndProtocolGuid, "113FD31A-BE8B-418B-B034-7EAFE5C60C99"},
      {&gEfiHiiPackageListProtocolGuid, "6A1EE763-D47A-43B4-AABE-EF1DE2AB56FC"},
      {&gEfiUnicodeCollation2ProtocolGuid, "A4C751FC-23AE-4C3E-92E9-4964CF63F349"},
      {&gEfiUnicodeCollationProtocolGuid, "1D85CD7F-F43D-11D2-9A0C-0090273FC14D"},
      {&gEfiConsoleControlProtocolGuid, "F42F7782-012E-4C12-9956-49F94304F721"},
  };
  // Comparing text rather than bytes makes a failure print both forms, so the wrong digit can be
  // seen at once.
  for (const Case &c : cases) EXPECT_EQ(GuidText(*c.guid), c.text);
}

// Checks that size and header length are chosen together: the short form has a 24-bit size and a
// small header, the extended form a wider size and a longer header. Files choose by an attribute
// bit, sections by a marker value in the size field itself.
TEST(PlatformLayout, FfsFileAndSectionSizes) {
  // A small file: 24-bit little-endian size.
  EFI_FFS_FILE_HEADER2 file{};
  // 0x123456 is stored as 56 34 12. The variable is the larger header type so that the extended
  // size field really exists behind the cast when the large form is tested below.
  FfsWriteSize24(file.Size, 0x123456);
  EXPECT_EQ(file.Size[0], 0x56);
  EXPECT_EQ(file.Size[2], 0x12);
  EXPECT_EQ(FfsFileSize((EFI_FFS_FILE_HEADER *)&file), 0x123456u);
  EXPECT_EQ(FfsFileHeaderSize((EFI_FFS_FILE_HEADER *)&file), 24u);

  // A large file: the 24-bit field is ignored, the 64-bit size and 32-byte header hold.
  file.Attributes = FFS_ATTRIB_LARGE_FILE;
  // The value needs more than 32 bits: a helper that cut it to 32 bits would return 0x10. Size
  // still holds 0x123456 from above, so reading the wrong field would show as well.
  file.ExtendedSize = 0x1'0000'0010ull;
  EXPECT_EQ(FfsFileSize((EFI_FFS_FILE_HEADER *)&file), 0x1'0000'0010ull);
  EXPECT_EQ(FfsFileHeaderSize((EFI_FFS_FILE_HEADER *)&file), 32u);

  // Sections: 0xFFFFFF in the 24-bit field selects the extended form.
  const UINT8 small[] = {0x08, 0x00, 0x00, EFI_SECTION_RAW, 1, 2, 3, 4};
  // The last four bytes are the 32-bit size in little-endian order: 00 00 00 01 is 0x01000000, one
  // more than 0xFFFFFF. The array holds the header alone, so the helpers may read no further than
  // these 8 bytes.
  const UINT8 large[] = {0xff, 0xff, 0xff, EFI_SECTION_RAW, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(FfsSectionSize((const EFI_COMMON_SECTION_HEADER *)small), 8u);
  EXPECT_EQ(FfsSectionHeaderSize((const EFI_COMMON_SECTION_HEADER *)small), 4u);
  EXPECT_EQ(FfsSectionSize((const EFI_COMMON_SECTION_HEADER *)large), 0x01000000u);
  EXPECT_EQ(FfsSectionHeaderSize((const EFI_COMMON_SECTION_HEADER *)large), 8u);
}

// Lays the packed ONE_OF record over raw bytes and reads it field by field. A padding byte or a
// field of the wrong width would shift everything after it and fail the later checks.
TEST(PlatformLayout, IfrOpHeaderAndOneOfImage) {
  // ONE_OF with 1-byte storage as a builder writes it: 14 + 3 bytes, scope open.
  const UINT8 image[] = {EFI_IFR_ONE_OF_OP, 0x80 | 17, 0x01, 0x00, 0x02, 0x00, 0x34, 0x12, 0x01, 0x00,
                         0x08, 0x00, EFI_IFR_FLAG_CALLBACK, EFI_IFR_NUMERIC_SIZE_1, 1, 9, 2};
  const auto *op = (const EFI_IFR_ONE_OF *)image;
  // The second byte packs two values: 0x80 | 17 is 0x91, whose low seven bits give the length 17
  // and whose top bit gives the scope.
  EXPECT_EQ(IfrOpLength(&op->Header), 17);
  EXPECT_TRUE(IfrOpScope(&op->Header));
  EXPECT_EQ(op->Question.Header.Prompt, 1);
  // Bytes 6 and 7 are 34 12, which read as 0x1234 in little-endian order.
  EXPECT_EQ(op->Question.QuestionId, 0x1234);
  EXPECT_EQ(op->Question.VarStoreInfo.VarOffset, 8);
  EXPECT_EQ(op->Question.Flags, EFI_IFR_FLAG_CALLBACK);
  // The common part ends after 14 bytes. With 1-byte storage the minimum, maximum and step are the
  // single bytes at 14, 15 and 16, which is why the whole opcode is 17 bytes long.
  EXPECT_EQ(op->data.u8.MinValue, 1);
  EXPECT_EQ(op->data.u8.MaxValue, 9);
  EXPECT_EQ(op->data.u8.Step, 2);

  EFI_IFR_OP_HEADER h;
  IfrSetOpHeader(&h, EFI_IFR_END_OP, 2, FALSE);
  // h starts uninitialised, so the setter must write the whole byte and not merge into it. Without
  // scope the byte is just the length, 2; with scope below, 6 becomes 0x80 | 6 = 0x86.
  EXPECT_EQ(h.LengthAndScope, 2);
  IfrSetOpHeader(&h, EFI_IFR_FORM_OP, 6, TRUE);
  EXPECT_EQ(h.LengthAndScope, 0x86);
}

TEST(PlatformLayout, HiiPackageHeaderLength) {
  const UINT8 bytes[] = {0x2e, 0x01, 0x00, EFI_HII_PACKAGE_STRINGS};
  const auto *h = (const EFI_HII_PACKAGE_HEADER *)bytes;
  // 2e 01 00 reads as 0x00012e, or 302. The type in the fourth byte shares the same 32-bit word
  // and must not leak into the length.
  EXPECT_EQ(HiiPackageLength(h), 0x12eu);
  EXPECT_EQ(h->Type, EFI_HII_PACKAGE_STRINGS);

  EFI_HII_PACKAGE_HEADER out{};
  // The length uses all 24 bits, so a setter that spilled over or dropped the top byte would show
  // in the raw word checked below.
  HiiSetPackageLength(&out, 0xabcdef);
  out.Type = EFI_HII_PACKAGE_END;
  UINT32 raw;
  // memcpy reads the header as one word without an aliasing or alignment problem.
  std::memcpy(&raw, &out, 4);
  EXPECT_EQ(raw, 0xdfabcdefu);  // Length:24 in the low bits, Type:8 on top, as the bit fields lay out
}

}  // namespace
