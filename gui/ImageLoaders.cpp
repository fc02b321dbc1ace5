// Where the image cache's images come from: "file://" URLs and built-in files through a file
// stream, firmware-volume files through their raw section, and the image provider.
#include "gui/FileStream.h"
#include "gui/FrontEndHooks.h"
#include "gui/ImageCache.h"
#include "gui/ImageDecoder.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/ImageProvider.h"

// The decoder is created for this stream and deleted once the bitmap is out. The stream stays the
// caller's to destroy, and null means that no decoder was made or that decoding gave no bitmap.
static CBitmap *DecodeStream(CStream *Stream) {
  CImageDecoder *decoder = CreateImageDecoder(Stream);
  if (decoder == nullptr) return nullptr;
  CBitmap *bitmap = decoder->Decode(Stream);
  delete decoder;
  return bitmap;
}

// The stream over the bytes lives on the stack and ends with the call. The bytes stay the
// caller's, which lets one caller free them afterwards and another leave them with the provider.
CBitmap *DecodeImageBytes(CONST VOID *Data, UINTN Size) {
  if (Data == nullptr || Size == 0) return nullptr;
  CMemoryStream stream(Data, Size);
  return DecodeStream(&stream);
}

CBitmap *LoadImageFromUrl(CONST CHAR8 *Url) {
  CFileStream *stream = CFileStream::Open(Url);
  if (stream == nullptr) return nullptr;
  CBitmap *bitmap = DecodeStream(stream);
  delete stream;
  return bitmap;
}

CBitmap *LoadImageFromFvFile(CONST EFI_GUID *FileGuid) {
  if (FileGuid == nullptr || gGuiReadFvRawSection == nullptr || gGuiBootServices == nullptr) return nullptr;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(gGuiBootServices->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &count,
                                                     &handles)))
    return nullptr;
  VOID *data = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(gGuiReadFvRawSection(FileGuid, &data, &size, count, handles)) || data == nullptr) return nullptr;
  CBitmap *bitmap = DecodeImageBytes(data, size);
  // Freed only after decoding, since the stream reads straight from the caller's bytes. A zero
  // size also comes through here: DecodeImageBytes returns null and the buffer is still released.
  GuiFreePool(data);
  return bitmap;
}

CBitmap *LoadImageFromProvider(CONST EFI_GUID *PackageGuid, UINT16 Id) {
  IMAGE_PROVIDER_PROTOCOL *provider = nullptr;
  if (PackageGuid == nullptr || gGuiBootServices == nullptr ||
      EFI_ERROR(gGuiBootServices->LocateProtocol(&gImageProviderProtocolGuid, nullptr, (VOID **)&provider)) ||
      provider == nullptr)
    return nullptr;
  // The provider gets the address of this local copy, so the caller's GUID cannot change through
  // the call.
  EFI_GUID package = *PackageGuid;
  VOID *data = nullptr;
  UINTN size = 0;
  EFI_STATUS status;
  // Ids from FIRST_B up count from FIRST_B, lower ones from FIRST_A: FIRST_B + 3 asks for index 3
  // of its set.
  if (Id >= IMAGE_PROVIDER_SET_FIRST_A && Id < IMAGE_PROVIDER_SET_FIRST_B + IMAGE_PROVIDER_SET_COUNT) {
    UINT32 first = Id >= IMAGE_PROVIDER_SET_FIRST_B ? IMAGE_PROVIDER_SET_FIRST_B : IMAGE_PROVIDER_SET_FIRST_A;
    if (provider->GetSetImage == nullptr) return nullptr;
    status = provider->GetSetImage(&package, Id, IMAGE_PROVIDER_SET, Id - first, &data, &size);
  } else {
    if (provider->GetImage == nullptr) return nullptr;
    status = provider->GetImage(&package, Id, &data, &size);
  }
  // The provider keeps its data.
  if (EFI_ERROR(status) || data == nullptr || size == 0) return nullptr;
  return DecodeImageBytes(data, size);
}
