// String operators and the conversions TO_UINT, TO_STRING and TO_BOOLEAN. Every text comes
// from the form set's strings; every string made is a new token in all of its languages.
#include <string.h>

#include "engine/ExpressionInternal.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"

// Runs the IFR string opcodes on the expression stack. ExprStringOperator picks a handler by
// opcode; the handler pops its operands, fetches the text behind string tokens as pool copies,
// works on those copies and pushes a number, a boolean or a token. New text goes through
// PushNewString, so an operand's own token keeps its text. The copies belong to the handler, which
// is why most handlers keep the status in a variable and free the text before they return it.
// Operands are already off the stack when a later check fails.
#define TO_STRING_CHARS 30   // 60 bytes: a 64-bit number in any format fits

// The text of a STRING value; EFI_NOT_FOUND when its token has none.
static EFI_STATUS TextOf(EXPRESSION_CONTEXT *Ctx, const EXPRESSION_VALUE *Value, CHAR16 **Text) {
  *Text = ExprGetText(Ctx->HiiHandle, ExprGetToken(Value));
  return *Text == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Text stays with the caller, which may pass a literal or free its buffer once this returns.
static EFI_STATUS PushNewString(EXPRESSION_CONTEXT *Ctx, const CHAR16 *Text) {
  EXPRESSION_VALUE value;
  EFI_STATUS status = ExprNewString(Ctx->HiiHandle, Text, &value);
  if (EFI_ERROR(status)) return status;
  return PushExpressionValue(&value);
}

// The first Length characters are copied so that the piece gets a terminator of its own. Callers
// pass Length 0 to push an empty string.
static EFI_STATUS PushSubstring(EXPRESSION_CONTEXT *Ctx, const CHAR16 *Text, UINTN Length) {
  CHAR16 *piece = ExprStrDup(Text, Length);
  if (piece == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = PushNewString(Ctx, piece);
  FreePool(piece);
  return status;
}

// Index of the first occurrence of Needle in Haystack at or after Start; -1 when none.
static INTN FindText(const CHAR16 *Haystack, UINTN HaystackLength, const CHAR16 *Needle, UINTN Start) {
  UINTN needle = ExprStrLen(Needle);
  if (needle > HaystackLength) return -1;
  // The bound keeps memcmp inside the text. An empty Needle matches at Start at once, which is why
  // TOKEN tests for an empty delimiter before it calls this.
  for (UINTN i = Start; i + needle <= HaystackLength; ++i)
    if (memcmp(Haystack + i, Needle, needle * sizeof(CHAR16)) == 0) return (INTN)i;
  return -1;
}

// Writes Number with a terminator to Out and returns the length without it. Digits arrive lowest
// first and are copied in reverse: 26 in base 16 collects "a", then "1", and comes out as "1a".
// The longest results have 20 characters, the largest unsigned decimal and the smallest signed
// one, so the buffers of TO_STRING_CHARS hold them.
static UINTN FormatNumber(UINT64 Number, UINT8 Format, CHAR16 *Out) {
  CHAR16 digits[TO_STRING_CHARS];
  UINTN n = 0, at = 0;
  BOOLEAN negative = Format == EFI_IFR_STRING_SIGNED_DEC && (INT64)Number < 0;
  // Unsigned negation also works for the smallest INT64, whose magnitude has no signed form.
  // 0xFFFFFFFFFFFFFFFF becomes 1 and prints as "-1" in the signed decimal format.
  UINT64 rest = negative ? 0 - Number : Number;
  // This relies on both hexadecimal formats being numbered after the decimal ones.
  UINT64 base = Format >= EFI_IFR_STRING_UNSIGNED_HEX ? 16 : 10;
  // SIGNED_HEX differs from UNSIGNED_HEX just in the case of the letters; neither gets a sign.
  const char *alphabet = Format == EFI_IFR_STRING_SIGNED_HEX ? "0123456789ABCDEF" : "0123456789abcdef";
  // The body runs at least once, so 0 gives the single digit "0".
  do {
    digits[n++] = (CHAR16)alphabet[rest % base];
    rest /= base;
  } while (rest != 0);
  if (negative) Out[at++] = u'-';
  while (n != 0) Out[at++] = digits[--n];
  Out[at] = 0;
  return at;
}

// Decimal, or hexadecimal after a leading "0X" (the text is upper-cased first). Digits end at
// the first other character. FALSE when the number does not fit in 64 bits.
static BOOLEAN ParseUnsigned(const CHAR16 *Text, UINT64 *Number) {
  UINT64 value = 0;
  UINTN i = 0;
  UINT64 base = 10;
  // The second character is read only after a '0' was seen, so an empty text is not read beyond
  // its terminator.
  if (Text[0] == u'0' && Text[1] == u'X') {
    base = 16;
    i = 2;
  }
  // The terminator is no digit and ends the loop too. "12AB" gives 12, and a text without a
  // leading digit gives 0 and still returns TRUE.
  for (;; ++i) {
    CHAR16 c = Text[i];
    UINT64 digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else break;
    // Tested before the multiplication, which would wrap unnoticed. In base 16 with digit 15 the
    // limit is 0xFFFFFFFFFFFFFFF: fifteen F digits accept a sixteenth, but a seventeenth digit is
    // refused.
    if (value > (~0ull - digit) / base) return FALSE;
    value = value * base + digit;
  }
  *Number = value;
  return TRUE;
}

static BOOLEAN TextEquals(const CHAR16 *Text, const CHAR16 *Literal) {
  UINTN n = ExprStrLen(Literal);
  return ExprStrLen(Text) == n && memcmp(Text, Literal, n * sizeof(CHAR16)) == 0;
}

// SPAN: does c lie in one of the set's inclusive ranges (pairs of characters)?
static BOOLEAN InCharacterSet(CHAR16 c, const CHAR16 *Set, UINTN SetLength) {
  // The set "09AF" means 0 to 9 and A to F. An odd last character has no partner and is ignored.
  for (UINTN i = 0; i + 1 < SetLength; i += 2)
    if (c >= Set[i] && c <= Set[i + 1]) return TRUE;
  return FALSE;
}

static EFI_STATUS CaseOperator(EXPRESSION_CONTEXT *Ctx, BOOLEAN Upper) {
  EXPRESSION_VALUE v;
  EFI_STATUS status = ExprPop(&v, 1);
  if (EFI_ERROR(status)) return status;
  if (ExprPropagateUndefined(&v, 1, &status)) return status;
  if (v.Type != EFI_IFR_TYPE_STRING) return EFI_UNSUPPORTED;
  CHAR16 *text;
  status = TextOf(Ctx, &v, &text);
  if (EFI_ERROR(status)) return status;
  // The text is a private copy, so it can be changed in place before it becomes a new string.
  if (Upper) ExprStrUpper(text);
  else ExprStrLower(text);
  status = PushNewString(Ctx, text);
  FreePool(text);
  return status;
}

static EFI_STATUS ToUint(EXPRESSION_CONTEXT *Ctx) {
  EXPRESSION_VALUE v;
  EFI_STATUS status = ExprPop(&v, 1);
  if (EFI_ERROR(status)) return status;
  if (ExprPropagateUndefined(&v, 1, &status)) return status;
  if (ExprIsNumeric(&v)) return ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_64, ExprGetUint(&v));
  if (v.Type != EFI_IFR_TYPE_STRING) return EFI_UNSUPPORTED;
  CHAR16 *text;
  status = TextOf(Ctx, &v, &text);
  if (EFI_ERROR(status)) return status;
  // ParseUnsigned knows the prefix and the hexadecimal digits in upper case alone; this is what
  // makes "0x1f" read as 31.
  ExprStrUpper(text);
  UINT64 number = 0;
  BOOLEAN fits = ParseUnsigned(text, &number);
  FreePool(text);
  // A number too large for 64 bits is no error: the expression goes on with UNDEFINED.
  return fits ? ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_64, number) : ExprPushUndefined();
}

static EFI_STATUS ToString(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length) {
  if (Length < 3) return EFI_INVALID_PARAMETER;
  UINT8 format = Op[2];
  EXPRESSION_VALUE v;
  EFI_STATUS status = ExprPop(&v, 1);
  if (EFI_ERROR(status)) return status;
  if (ExprPropagateUndefined(&v, 1, &status)) return status;
  // A string keeps its token; no copy is made, and the format has no effect.
  if (v.Type == EFI_IFR_TYPE_STRING) return PushExpressionValue(&v);
  CHAR16 text[TO_STRING_CHARS + 1];
  if (ExprIsInteger(&v)) {
    // The format is checked for integers alone, since booleans are turned into fixed words.
    if (format > EFI_IFR_STRING_SIGNED_HEX) return EFI_UNSUPPORTED;
    FormatNumber(ExprGetUint(&v), format, text);
    return PushNewString(Ctx, text);
  }
  if (v.Type == EFI_IFR_TYPE_BOOLEAN) return PushNewString(Ctx, ExprIsTrue(&v) ? u"True" : u"False");
  return EFI_UNSUPPORTED;
}

static EFI_STATUS ToBoolean(EXPRESSION_CONTEXT *Ctx) {
  EXPRESSION_VALUE v;
  EFI_STATUS status = ExprPop(&v, 1);
  if (EFI_ERROR(status)) return status;
  // UNDEFINED is not filtered out beforehand as in the other conversions; it falls through to the
  // next line and is pushed back.
  if (ExprIsNumeric(&v)) return ExprPushBoolean(ExprGetUint(&v) != 0);
  if (v.Type != EFI_IFR_TYPE_STRING) return PushExpressionValue(&v);   // OTHER, UNDEFINED, ... unchanged
  CHAR16 *text = ExprGetText(Ctx->HiiHandle, ExprGetToken(&v));
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  if (TextEquals(text, u"true")) status = ExprPushBoolean(TRUE);
  else if (TextEquals(text, u"false")) status = ExprPushBoolean(FALSE);
  else {
    // A text that is neither word gives a value of type OTHER instead of an error.
    EXPRESSION_VALUE other;
    memset(&other, 0, sizeof other);
    other.Type = EFI_IFR_TYPE_OTHER;
    status = PushExpressionValue(&other);
  }
  FreePool(text);
  return status;
}

// MID, FIND, TOKEN and SPAN: an integer first popped, then two strings (the second popped
// and the third popped). For MID the second popped is the position, an integer too.
static EFI_STATUS ThreeOperandOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length) {
  UINT8 op = Op[0];
  UINT8 flags = 0;
  // FIND and SPAN carry a flags byte at 2, MID and TOKEN none. It is checked before the pop, so a
  // bad opcode leaves the operands on the stack.
  if (op == EFI_IFR_FIND_OP || op == EFI_IFR_SPAN_OP) {
    if (Length < 3) return EFI_INVALID_PARAMETER;
    flags = Op[2];
    if (flags > 1) return EFI_UNSUPPORTED;
  }
  EXPRESSION_VALUE v[3];
  // v[0] is the number, v[1] the search text, delimiter, character set or, for MID, the position,
  // and v[2] the text to work on.
  EFI_STATUS status = ExprPop(v, 3);
  if (EFI_ERROR(status)) return status;
  if (ExprPropagateUndefined(v, 3, &status)) return status;
  BOOLEAN secondIsText = op != EFI_IFR_MID_OP;
  if (!ExprIsInteger(&v[0]) || v[2].Type != EFI_IFR_TYPE_STRING ||
      (secondIsText ? v[1].Type != EFI_IFR_TYPE_STRING : !ExprIsInteger(&v[1])))
    return EFI_UNSUPPORTED;

  CHAR16 *text = nullptr, *second = nullptr;
  status = TextOf(Ctx, &v[2], &text);
  if (!EFI_ERROR(status) && secondIsText) status = TextOf(Ctx, &v[1], &second);
  if (EFI_ERROR(status)) {
    FreePool(text);
    return status;
  }
  UINT64 number = ExprGetUint(&v[0]);
  UINTN length = ExprStrLen(text);
  switch (op) {
    case EFI_IFR_MID_OP: {
      UINT64 position = ExprGetUint(&v[1]);
      // Taking nothing or starting at or past the end gives an empty string, not an error. The
      // test also keeps the subtraction below from wrapping.
      if (number == 0 || position >= length) {
        status = PushSubstring(Ctx, text, 0);
        break;
      }
      // Comparing with what is left avoids the sum position + number, which could overflow. For
      // "abcdef", position 4 and number 10, two characters are left and "ef" is the result.
      UINT64 take = length - position < number ? length - position : number;
      status = PushSubstring(Ctx, text + position, (UINTN)take);
      break;
    }
    case EFI_IFR_FIND_OP: {
      INTN found = -1;
      // A start at or past the end finds nothing, even for an empty search text.
      if (number < length) {
        if (flags == EFI_IFR_FF_CASE_INSENSITIVE) {
          ExprStrUpper(text);
          ExprStrUpper(second);
        }
        found = FindText(text, length, second, (UINTN)number);
      }
      // All 64 bits set stands for "not found", as every real index is smaller.
      status = ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_64, found < 0 ? ~0ull : (UINT64)found);
      break;
    }
    case EFI_IFR_TOKEN_OP: {
      UINTN delimiter = ExprStrLen(second);
      UINTN start = 0;
      BOOLEAN present = TRUE;
      // Each round moves start behind one more delimiter. For "a;b;c" with ";" and number 1, start
      // becomes 2, the next delimiter is at 3 and the token is "b". With number 3 the third search
      // fails and the result is an empty string.
      for (UINT64 i = 0; i < number && present; ++i) {
        // An empty delimiter would match at start forever without moving it. Treated as absent, it
        // makes token 0 the whole text and later tokens empty.
        INTN at = delimiter == 0 ? -1 : FindText(text, length, second, start);
        if (at < 0) present = FALSE;
        else start = (UINTN)at + delimiter;
      }
      if (!present) {
        status = PushSubstring(Ctx, text, 0);
        break;
      }
      // The last token has no delimiter behind it and runs to the end of the text.
      INTN next = delimiter == 0 ? -1 : FindText(text, length, second, start);
      status = PushSubstring(Ctx, text + start, (next < 0 ? length : (UINTN)next) - start);
      break;
    }
    default: {   // SPAN
      // A start outside the text is an error here, where FIND reports "not found".
      if (length == 0 || number >= length) {
        status = EFI_UNSUPPORTED;
        break;
      }
      UINTN setLength = ExprStrLen(second);
      UINTN i = (UINTN)number;
      for (; i < length; ++i) {
        BOOLEAN inside = InCharacterSet(text[i], second, setLength);
        // FIRST_MATCHING stops at the first character in the set, the other mode at the first one
        // outside it. The index counts from the start of the text, not from number, and equals
        // length when nothing stopped the scan.
        if (flags == EFI_IFR_FLAGS_FIRST_MATCHING ? inside : !inside) break;
      }
      status = ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_64, i);
      break;
    }
  }
  FreePool(text);
  FreePool(second);
  return status;
}

static EFI_STATUS TwoStringOperator(EXPRESSION_CONTEXT *Ctx, UINT8 Op) {
  EXPRESSION_VALUE v[2];
  EFI_STATUS status = ExprPop(v, 2);
  if (EFI_ERROR(status)) return status;
  if (ExprPropagateUndefined(v, 2, &status)) return status;
  if (v[0].Type != EFI_IFR_TYPE_STRING || v[1].Type != EFI_IFR_TYPE_STRING) return EFI_UNSUPPORTED;
  CHAR16 *first = nullptr, *second = nullptr;
  status = TextOf(Ctx, &v[0], &first);
  if (!EFI_ERROR(status)) status = TextOf(Ctx, &v[1], &second);
  if (!EFI_ERROR(status)) {
    if (Op == EFI_IFR_MATCH_OP) {
      status = ExprPushBoolean(ExprMetaMatch(first, second));   // string, then pattern
    } else {
      // CATENATE: left (second popped) followed by right (first popped).
      UINTN l = ExprStrLen(second), r = ExprStrLen(first);
      // One character more than both lengths, zeroed, so the joined text is terminated without a
      // further step: "ab" and "cde" need 2 + 3 + 1 characters.
      CHAR16 *joined = (CHAR16 *)AllocateZeroPool((l + r + 1) * sizeof(CHAR16));
      if (joined == nullptr) {
        status = EFI_OUT_OF_RESOURCES;
      } else {
        memcpy(joined, second, l * sizeof(CHAR16));
        memcpy(joined + l, first, r * sizeof(CHAR16));
        status = PushNewString(Ctx, joined);
        FreePool(joined);
      }
    }
  }
  FreePool(first);
  FreePool(second);
  return status;
}

EFI_STATUS ExprStringOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled) {
  *Handled = TRUE;
  EXPRESSION_VALUE v;
  EFI_STATUS status;
  switch (Op[0]) {
    case EFI_IFR_TO_LOWER_OP: return CaseOperator(Ctx, FALSE);
    case EFI_IFR_TO_UPPER_OP: return CaseOperator(Ctx, TRUE);
    case EFI_IFR_TO_UINT_OP: return ToUint(Ctx);
    case EFI_IFR_TO_STRING_OP: return ToString(Ctx, Op, Length);
    case EFI_IFR_TO_BOOLEAN_OP: return ToBoolean(Ctx);
    case EFI_IFR_MID_OP:
    case EFI_IFR_FIND_OP:
    case EFI_IFR_TOKEN_OP:
    case EFI_IFR_SPAN_OP: return ThreeOperandOperator(Ctx, Op, Length);
    case EFI_IFR_MATCH_OP:
    case EFI_IFR_CATENATE_OP: return TwoStringOperator(Ctx, Op[0]);
    case EFI_IFR_STRING_REF1_OP:
      if (Length < 4) return EFI_INVALID_PARAMETER;
      ExprSetString(&v, IfrU16(Op, 2));
      return PushExpressionValue(&v);
    case EFI_IFR_STRING_REF2_OP: {
      status = ExprPop(&v, 1);
      if (EFI_ERROR(status)) return status;
      if (ExprPropagateUndefined(&v, 1, &status)) return status;
      // String ids have 16 bits; a larger number would be cut to some other token by the cast
      // below.
      if (!ExprIsInteger(&v) || ExprGetUint(&v) > 0xFFFF) return EFI_NOT_FOUND;
      EFI_STRING_ID token = (EFI_STRING_ID)ExprGetUint(&v);
      // The text is fetched just to learn whether the token exists; what is pushed is the token
      // itself.
      CHAR16 *text = ExprGetText(Ctx->HiiHandle, token);
      // A token without text is no error for this operator: a new string is pushed in its place.
      if (text == nullptr) return PushNewString(Ctx, u"");
      FreePool(text);
      ExprSetString(&v, token);
      return PushExpressionValue(&v);
    }
    case EFI_IFR_LENGTH_OP: {
      status = ExprPop(&v, 1);
      if (EFI_ERROR(status)) return status;
      if (ExprPropagateUndefined(&v, 1, &status)) return status;
      if (v.Type != EFI_IFR_TYPE_STRING) return EFI_INVALID_PARAMETER;
      CHAR16 *text;
      status = TextOf(Ctx, &v, &text);
      if (EFI_ERROR(status)) return status;
      UINTN length = ExprStrLen(text);
      FreePool(text);
      return ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_64, length);
    }
    // Regular-expression matching and security checks are not offered by this browser.
    case EFI_IFR_MATCH2_OP:
    // Neither opcode pops anything before it is refused.
    case EFI_IFR_SECURITY_OP: return EFI_UNSUPPORTED;
    default:
      *Handled = FALSE;
      return EFI_SUCCESS;
  }
}
