// The clipboard rewrite of KBDXLAT on 32- and 64-bit Windows. Programs there read the clipboard
// as Unicode text, and the system makes the 8-bit text from it (and back) through the ANSI code
// page of the machine, which is rarely code page 1251. So the rewrite leaves the clipboard
// alone when there is nothing to convert, and otherwise says in every text format what the
// letters are: CF_TEXT with the code page 1251 bytes, CF_UNICODETEXT with the same letters in
// UTF-16, and CF_LOCALE Russian, which tells the system the code page of the CF_TEXT bytes.
#include <windows.h>

#include <cstring>

#include "clipboard/owners.h"
#include "kbdxlat/convert_text.h"

namespace {

using clipboard::LockedBlock;
using clipboard::OpenedClipboard;
using clipboard::OwnedBlock;

// The code page of the letters that CONVERTTEXT gives.
constexpr UINT kLetterCodePage = 1251;

// The locale put beside the letters: Russian, whose ANSI code page is 1251.
const LCID kRussianLocale =
    MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), SORT_DEFAULT);

// Allocates a clipboard block of size bytes; a null handle when no memory is left.
HGLOBAL NewBlock(SIZE_T size) {
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
}

// The three blocks of a conversion, filled and unlocked, owned until the clipboard takes them.
struct Letters {
    OwnedBlock text{nullptr};     // CF_TEXT: the code page 1251 bytes and a zero byte
    OwnedBlock unicode{nullptr};  // CF_UNICODETEXT: the same letters in UTF-16 and a zero
    OwnedBlock locale{nullptr};   // CF_LOCALE: kRussianLocale
};

// Converts text into the blocks of letters. Returns false, with whatever was made freed by its
// owners, when the text holds no escape (it would come back unchanged) or memory runs out.
bool Convert(LPCSTR text, Letters& letters) {
    const DWORD length = CONVERTTEXT(text, nullptr, 0);
    {
        OwnedBlock block(NewBlock(length + 1));
        const LockedBlock bytes(block.get());
        if (bytes.data() == nullptr) {
            return false;
        }
        CONVERTTEXT(text, bytes.data(), length + 1);
        // Every escape gives one letter and takes 15 characters, so only a text without any
        // escape comes back as it was.
        if (std::strcmp(bytes.data(), text) == 0) {
            return false;
        }
        const int wideLength = length == 0
                                   ? 0
                                   : MultiByteToWideChar(kLetterCodePage, 0, bytes.data(),
                                                         static_cast<int>(length), nullptr, 0);
        if (length != 0 && wideLength == 0) {
            return false;  // the system lacks code page 1251
        }
        letters.unicode =
            OwnedBlock(NewBlock((static_cast<SIZE_T>(wideLength) + 1) * sizeof(WCHAR)));
        const LockedBlock<WCHAR> wide(letters.unicode.get());
        if (wide.data() == nullptr) {
            return false;
        }
        if (length != 0) {
            MultiByteToWideChar(kLetterCodePage, 0, bytes.data(), static_cast<int>(length),
                                wide.data(), wideLength);
        }
        wide.data()[wideLength] = L'\0';
        letters.text = std::move(block);
    }
    letters.locale = OwnedBlock(NewBlock(sizeof(LCID)));
    const LockedBlock<LCID> locale(letters.locale.get());
    if (locale.data() == nullptr) {
        return false;
    }
    *locale.data() = kRussianLocale;
    return true;
}

}  // namespace

// Replaces the clipboard's text by its letters for the window wnd, as CF_TEXT, CF_UNICODETEXT
// and CF_LOCALE, the only formats afterwards. The clipboard is left exactly as it was (every
// format, its owner too) when its text holds no escape, when it cannot be opened, holds no
// zero-terminated CF_TEXT, or memory runs out.
void CONVERTCLIPBOARD(HWND wnd) {
    const OpenedClipboard clipboard(wnd);
    if (!clipboard.open()) {
        return;
    }
    Letters letters;
    {
        const HANDLE hText = GetClipboardData(CF_TEXT);
        const LockedBlock<const char> text(hText);
        // A block without a zero byte is no text: reading it as one would run past its end.
        if (text.data() == nullptr ||
            std::memchr(text.data(), '\0', GlobalSize(hText)) == nullptr ||
            !Convert(text.data(), letters)) {
            return;
        }
    }
    EmptyClipboard();
    letters.text.HandTo(CF_TEXT);
    letters.unicode.HandTo(CF_UNICODETEXT);
    letters.locale.HandTo(CF_LOCALE);
}
