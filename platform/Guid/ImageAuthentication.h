// Secure Boot records of the UEFI specification ("Image Execution Information Table" and
// "Signature Database"): signature lists, their types, the image security database GUID and
// the authentication header of time-based authenticated variable writes.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gEfiImageSecurityDatabaseGuid = {0xd719b2cb, 0x3d3a, 0x4596, {0xa3, 0xbc, 0xda, 0xd0, 0x0e, 0x67, 0x65, 0x6f}};

// Signature types.
inline EFI_GUID gEfiCertSha1Guid = {0x826ca512, 0xcf10, 0x4ac9, {0xb1, 0x87, 0xbe, 0x01, 0x49, 0x66, 0x31, 0xbd}};
inline EFI_GUID gEfiCertSha224Guid = {0x0b6e5233, 0xa65c, 0x44c9, {0x94, 0x07, 0xd9, 0xab, 0x83, 0xbf, 0xc8, 0xbd}};
inline EFI_GUID gEfiCertSha256Guid = {0xc1c41626, 0x504c, 0x4092, {0xac, 0xa9, 0x41, 0xf9, 0x36, 0x93, 0x43, 0x28}};
inline EFI_GUID gEfiCertSha384Guid = {0xff3e5307, 0x9fd0, 0x48c9, {0x85, 0xf1, 0x8a, 0xd5, 0x6c, 0x70, 0x1e, 0x01}};
inline EFI_GUID gEfiCertSha512Guid = {0x093e0fae, 0xa6c4, 0x4f50, {0x9f, 0x1b, 0xd4, 0x1e, 0x2b, 0x89, 0xc1, 0x9a}};
inline EFI_GUID gEfiCertRsa2048Guid = {0x3c5766e8, 0x269c, 0x4e34, {0xaa, 0x14, 0xed, 0x77, 0x6e, 0x85, 0xb3, 0xb6}};
inline EFI_GUID gEfiCertRsa2048Sha256Guid = {0xe2b36190, 0x879b, 0x4a3d, {0xad, 0x8d, 0xf2, 0xe7, 0xbb, 0xa3, 0x27, 0x84}};
inline EFI_GUID gEfiCertRsa2048Sha1Guid = {0x67f8444f, 0x8743, 0x48f1, {0xa3, 0x28, 0x1e, 0xaa, 0xb8, 0x73, 0x60, 0x80}};
inline EFI_GUID gEfiCertX509Guid = {0xa5c059a1, 0x94e4, 0x4aa7, {0x87, 0xb5, 0xab, 0x15, 0x5c, 0x2b, 0xf0, 0x72}};
inline EFI_GUID gEfiCertX509Sha256Guid = {0x3bd2a492, 0x96c0, 0x4079, {0xb4, 0x20, 0xfc, 0xf9, 0x8e, 0xf1, 0x03, 0xed}};
inline EFI_GUID gEfiCertX509Sha384Guid = {0x7076876e, 0x80c2, 0x4ee6, {0xaa, 0xd2, 0x28, 0xb3, 0x49, 0xa6, 0x86, 0x5b}};
inline EFI_GUID gEfiCertX509Sha512Guid = {0x446dbf63, 0x2502, 0x4cda, {0xbc, 0xfa, 0x24, 0x65, 0xd2, 0xb0, 0xfe, 0x9d}};
inline EFI_GUID gEfiCertExternalManagementGuid = {0x452e8ced, 0xdfff, 0x4b8c, {0xae, 0x01, 0x51, 0x18, 0x86, 0x2e, 0x68, 0x2c}};
// WIN_CERTIFICATE_UEFI_GUID certificate type of a PKCS#7 SignedData.
inline EFI_GUID gEfiCertPkcs7Guid = {0x4aafd29d, 0x68df, 0x49ee, {0x8a, 0xa9, 0x34, 0x7d, 0x37, 0x56, 0x65, 0xa7}};

#pragma pack(push, 1)

// SignatureHeaderSize bytes of header follow, then (SignatureListSize - 28 - header) / SignatureSize
// signatures of SignatureSize bytes: a 16-byte owner GUID and the signature's data.
typedef struct {
  EFI_GUID SignatureType;
  UINT32 SignatureListSize;
  UINT32 SignatureHeaderSize;
  UINT32 SignatureSize;
} EFI_SIGNATURE_LIST;

typedef struct {
  EFI_GUID SignatureOwner;
  // UINT8 SignatureData[];
} EFI_SIGNATURE_DATA;

// WIN_CERTIFICATE with the UEFI GUID type.
typedef struct {
  UINT32 dwLength;           // header and CertData
  UINT16 wRevision;          // 0x0200
  UINT16 wCertificateType;   // WIN_CERT_TYPE_EFI_GUID
  EFI_GUID CertType;
  // UINT8 CertData[];
} WIN_CERTIFICATE_UEFI_GUID;

// The data of a time-based authenticated write starts with this, then the new value.
typedef struct {
  EFI_TIME TimeStamp;
  WIN_CERTIFICATE_UEFI_GUID AuthInfo;
} EFI_VARIABLE_AUTHENTICATION_2;

#pragma pack(pop)

static_assert(sizeof(EFI_SIGNATURE_LIST) == 28);
static_assert(sizeof(EFI_SIGNATURE_DATA) == 16);
static_assert(sizeof(WIN_CERTIFICATE_UEFI_GUID) == 24);

#define WIN_CERT_REVISION_2_0 0x0200u
#define WIN_CERT_TYPE_EFI_GUID 0x0EF1u

// Names of the Secure Boot key variables and their defaults.
#define EFI_PLATFORM_KEY_NAME u"PK"
#define EFI_KEY_EXCHANGE_KEY_NAME u"KEK"
#define EFI_IMAGE_SECURITY_DATABASE u"db"
#define EFI_IMAGE_SECURITY_DATABASE1 u"dbx"
#define EFI_IMAGE_SECURITY_DATABASE2 u"dbt"
#define EFI_IMAGE_SECURITY_DATABASE3 u"dbr"
