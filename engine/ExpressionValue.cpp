// Values, comparisons and the text helpers of the expression evaluator.
#include "engine/ExpressionValue.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/ModuleEntry.h"
#include "platform/Protocol/UnicodeCollation.h"
#include "textui/PopupStrings.h"

// Builds, reads and compares typed values and does the text work behind STRING values, which hold
// only a token. The setters clear the whole value before storing, which lets ExprGetUint read
// eight bytes whatever width was stored. ExprGetText turns a token into text and ExprNewString
// turns text into a new token. Case mapping and matching share one cached collation protocol and
// use the local Latin-1 rules while none is found.
VOID ExprSetUint(EXPRESSION_VALUE *Value, UINT8 Type, UINT64 Number) {
  memset(Value, 0, sizeof *Value);
  Value->Type = Type;
  // Only the type's own width is kept, so the bytes above it stay 0.
  UINTN width = Type == EFI_IFR_TYPE_NUM_SIZE_8 ? 1 : Type == EFI_IFR_TYPE_NUM_SIZE_16 ? 2
              : Type == EFI_IFR_TYPE_NUM_SIZE_32 ? 4 : 8;
  // 0x12345 stored as NUM_SIZE_16 leaves the bytes 45 23 and reads back as 0x2345. A type other
  // than the three smaller sizes gets all eight bytes.
  for (UINTN i = 0; i < width; ++i) Value->Value[i] = (UINT8)(Number >> (8 * i));
}

VOID ExprSetBoolean(EXPRESSION_VALUE *Value, BOOLEAN Flag) {
  memset(Value, 0, sizeof *Value);
  Value->Type = EFI_IFR_TYPE_BOOLEAN;
  Value->Value[0] = Flag ? 1 : 0;
}

VOID ExprSetString(EXPRESSION_VALUE *Value, EFI_STRING_ID Token) {
  memset(Value, 0, sizeof *Value);
  Value->Type = EFI_IFR_TYPE_STRING;
  Value->Value[0] = (UINT8)Token;
  Value->Value[1] = (UINT8)(Token >> 8);
}

VOID ExprSetUndefined(EXPRESSION_VALUE *Value) {
  memset(Value, 0, sizeof *Value);
  Value->Type = EFI_IFR_TYPE_UNDEFINED;
}

UINT64 ExprGetUint(const EXPRESSION_VALUE *Value) {
  UINT64 number = 0;
  // The type is not looked at, so for a STRING the result is its token.
  for (UINTN i = 0; i < 8; ++i) number |= (UINT64)Value->Value[i] << (8 * i);
  return number;
}

EFI_STRING_ID ExprGetToken(const EXPRESSION_VALUE *Value) {
  return (EFI_STRING_ID)(Value->Value[0] | (Value->Value[1] << 8));
}

BOOLEAN ExprIsTrue(const EXPRESSION_VALUE *Value) {
  return Value->Type == EFI_IFR_TYPE_BOOLEAN && Value->Value[0] != 0;
}

// ---- texts ----

UINTN ExprStrLen(const CHAR16 *Text) {
  UINTN n = 0;
  if (Text == nullptr) return 0;
  while (Text[n] != 0) ++n;
  return n;
}

CHAR16 *ExprStrDup(const CHAR16 *Text, UINTN Length) {
  CHAR16 *copy = (CHAR16 *)AllocateZeroPool((Length + 1) * sizeof(CHAR16));
  // The block is zeroed and one character longer than Length, which supplies the terminator. Text
  // must have Length readable characters.
  if (copy != nullptr && Length != 0) memcpy(copy, Text, Length * sizeof(CHAR16));
  return copy;
}

CHAR16 *ExprGetText(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token) {
  if (Token == 0) return nullptr;
  return GetHiiString(HiiHandle, Token, nullptr);
}

EFI_STATUS ExprNewString(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text, EXPRESSION_VALUE *Value) {
  EFI_STRING_ID token = AddStringAllLanguages(HiiHandle, Text);
  // Both values mean that no token was made; Value is left untouched then.
  if (token == 0 || token == INVALID_STRING_TOKEN) return EFI_OUT_OF_RESOURCES;
  ExprSetString(Value, token);
  return EFI_SUCCESS;
}

EFI_STATUS CompareHiiValues(const EXPRESSION_VALUE *Left, const EXPRESSION_VALUE *Right, EFI_HII_HANDLE HiiHandle,
                            INTN *Result) {
  if (Left == nullptr || Right == nullptr || Result == nullptr) return EFI_INVALID_PARAMETER;
  *Result = 0;
  if (ExprIsNumeric(Left) && ExprIsNumeric(Right)) {
    // IFR integers are unsigned: ONES is the largest value, not -1.
    UINT64 l = ExprGetUint(Left), r = ExprGetUint(Right);
    *Result = l < r ? -1 : l > r ? 1 : 0;
    return EFI_SUCCESS;
  }
  if (Left->Type == EFI_IFR_TYPE_BUFFER && Right->Type == EFI_IFR_TYPE_BUFFER) {
    // Bytes are compared from the first one up, not as little-endian numbers: 01 02 sorts below 02
    // 01, although as integers they would be 0x0201 and 0x0102.
    int c = memcmp(Left->Value, Right->Value, sizeof Left->Value);
    *Result = c < 0 ? -1 : c > 0 ? 1 : 0;
    return EFI_SUCCESS;
  }
  if (Left->Type != EFI_IFR_TYPE_STRING || Right->Type != EFI_IFR_TYPE_STRING) return EFI_INVALID_PARAMETER;
  EFI_STRING_ID l = ExprGetToken(Left), r = ExprGetToken(Right);
  if (l == 0 || r == 0) return EFI_INVALID_PARAMETER;
  // *Result is already 0, so equal tokens need no text to be loaded.
  if (l == r) return EFI_SUCCESS;
  CHAR16 *left = ExprGetText(HiiHandle, l);
  CHAR16 *right = ExprGetText(HiiHandle, r);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (left != nullptr && right != nullptr) {
    // Stops at the first difference or at a shared terminator, with case significant. "AB" against
    // "ABC" gives 0 - 67, so callers may rely on the sign only.
    UINTN i = 0;
    while (left[i] != 0 && left[i] == right[i]) ++i;
    *Result = (INTN)left[i] - (INTN)right[i];
    status = EFI_SUCCESS;
  }
  FreePool(left);
  FreePool(right);
  return status;
}

// ---- case mapping and matching ----

static EFI_UNICODE_COLLATION_PROTOCOL *mCollation;

static EFI_UNICODE_COLLATION_PROTOCOL *Collation() {
  if (mCollation == nullptr) {
    VOID *interface = nullptr;
    // A failed lookup is not remembered: the next call tries again, and only a located protocol is
    // cached.
    if (!EFI_ERROR(LocateUnicodeCollation(&interface))) mCollation = (EFI_UNICODE_COLLATION_PROTOCOL *)interface;
  }
  return mCollation;
}

VOID ExprResetCollation() { mCollation = nullptr; }

// Latin-1 letters; U+00D7 and U+00F7 are signs, U+00DF and U+00FF have no single-letter partner.
static CHAR16 UpperChar(CHAR16 c) {
  // Both ranges lie 0x20 above their capitals, so U+00E9 becomes U+00C9.
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return (CHAR16)(c - 0x20);
  return c;
}

static CHAR16 LowerChar(CHAR16 c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return (CHAR16)(c + 0x20);
  return c;
}

VOID ExprStrUpper(CHAR16 *Text) {
  if (Text == nullptr) return;
  EFI_UNICODE_COLLATION_PROTOCOL *collation = Collation();
  if (collation != nullptr) {
    collation->StrUpr(collation, Text);
    return;
  }
  for (; *Text != 0; ++Text) *Text = UpperChar(*Text);
}

VOID ExprStrLower(CHAR16 *Text) {
  if (Text == nullptr) return;
  EFI_UNICODE_COLLATION_PROTOCOL *collation = Collation();
  if (collation != nullptr) {
    collation->StrLwr(collation, Text);
    return;
  }
  for (; *Text != 0; ++Text) *Text = LowerChar(*Text);
}

// One pattern element at *Pattern against c: a character, "?" or a "[...]" set with ranges.
// *Length is the element's length in the pattern; FALSE for an unclosed set.
static BOOLEAN MatchElement(const CHAR16 *Pattern, CHAR16 c, BOOLEAN *Matches, UINTN *Length) {
  CHAR16 u = UpperChar(c);
  if (Pattern[0] == u'?') {
    *Matches = TRUE;
    *Length = 1;
    return TRUE;
  }
  if (Pattern[0] != u'[') {
    *Matches = UpperChar(Pattern[0]) == u;
    *Length = 1;
    return TRUE;
  }
  *Matches = FALSE;
  UINTN i = 1;
  CHAR16 previous = 0;
  while (Pattern[i] != 0 && Pattern[i] != u']') {
    // A hyphen makes a range only between two characters. In "[a-c-e]" the first one spans a to c;
    // the second stands for itself because previous was cleared. In "[a-]" it is literal too, as
    // the set ends after it.
    if (Pattern[i] == u'-' && previous != 0 && Pattern[i + 1] != 0 && Pattern[i + 1] != u']') {
      if (u >= UpperChar(previous) && u <= UpperChar(Pattern[i + 1])) *Matches = TRUE;
      previous = 0;
      i += 2;
      continue;
    }
    if (UpperChar(Pattern[i]) == u) *Matches = TRUE;
    previous = Pattern[i];
    ++i;
  }
  // OwnMetaMatch gives up at once on this FALSE, even when an earlier "*" could still be retried.
  if (Pattern[i] != u']') return FALSE;
  *Length = i + 1;
  return TRUE;
}

// Case-insensitive match with "*" (any run), "?" (one character) and "[...]" (one of a set),
// by backtracking to the last "*" only, so the work stays linear in each retry.
static BOOLEAN OwnMetaMatch(const CHAR16 *Text, const CHAR16 *Pattern) {
  const CHAR16 *starPattern = nullptr, *starText = nullptr;
  for (;;) {
    if (*Pattern == u'*') {
      starPattern = ++Pattern;
      starText = Text;
      continue;
    }
    if (*Text == 0) {
      while (*Pattern == u'*') ++Pattern;
      return *Pattern == 0;
    }
    BOOLEAN matches = FALSE;
    UINTN length = 0;
    // With the pattern used up but text left over, matches stays FALSE and the code below retries
    // from the last "*" or fails.
    if (*Pattern != 0) {
      if (!MatchElement(Pattern, *Text, &matches, &length)) return FALSE;
    }
    if (matches) {
      Pattern += length;
      ++Text;
      continue;
    }
    if (starPattern == nullptr) return FALSE;
    // Lets the "*" swallow one more character. For "AXAB" against "*AB", A matches, X fails
    // against B, the retry at X fails against A, and the retry at the second A matches to the end.
    Pattern = starPattern;
    Text = ++starText;
  }
}

BOOLEAN ExprMetaMatch(CHAR16 *Text, CHAR16 *Pattern) {
  if (Text == nullptr || Pattern == nullptr) return FALSE;
  EFI_UNICODE_COLLATION_PROTOCOL *collation = Collation();
  if (collation != nullptr) return collation->MetaiMatch(collation, Text, Pattern);
  return OwnMetaMatch(Text, Pattern);
}
