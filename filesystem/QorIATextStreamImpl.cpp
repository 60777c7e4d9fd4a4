#include "QorIATextStreamImpl.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "QorAllocator.h"
#include "QorBSTR.h"
#include "QorErrorDescription.h"
#include "QorIAFile.h"
#include "QorIAFileImpl.h"
#include "QorOutOfMemoryGuard.h"
#include "QorUtf16Text.h"

ZANDREL_DEFINE_CLASS_MEMBERS(QorIATextStreamImpl, QorBaseUnknown::MetaObject())

namespace {
// Text up to a third of this many characters is converted on the stack.
constexpr std::size_t kWriteBuffer = 4096;
// The largest Read whose bytes go straight into the string that it gives back.
constexpr std::size_t kInPlaceRead = 16u << 20;
// Text up to a third of this many characters is converted whole and written at once;
// longer text is converted and written in pieces of kLargeWriteBuffer bytes.
constexpr std::size_t kWholeWriteLimit = 4u << 20;
constexpr std::size_t kLargeWriteBuffer = 256u << 10;
// Room up to this size stays the thread's own from call to call (fresh memory would come
// from the system page by page on every call). Larger room stays only while the writes that
// need it go on: the next write that needs less gives it back, so that no thread holds
// megabytes once its long texts are written.
constexpr std::size_t kKeptWriteRoom = 256u << 10;
static_assert(kLargeWriteBuffer <= kKeptWriteRoom, "the pieces of a long text reuse the kept room");
// The most that ReadAll gives (and that a UTF-16 line may hold): the rest of a larger file
// is read in pieces.
constexpr std::uint64_t kLongestText = std::uint64_t{1} << 30;
constexpr const char* kRestTooLong = "the rest of the stream is longer than 1 GiB";
// The pieces in which Skip and a UTF-16 stream read.
constexpr int kPiece = 64 << 10;
constexpr char16_t kFeed = u'\n';

// Room for converting `size` bytes (none for 0): the thread's kept room.
class WriteRoom {
 public:
  explicit WriteRoom(std::size_t size) {
    if (size == 0) return;
    struct Kept {
      char* bytes = nullptr;
      std::size_t size = 0;
      ~Kept() { std::free(bytes); }
    };
    thread_local Kept kept;
    const std::size_t wanted = std::max(size, kKeptWriteRoom);
    if (kept.size < wanted || (wanted == kKeptWriteRoom && kept.size > kKeptWriteRoom)) {
      std::free(kept.bytes);
      kept.bytes = static_cast<char*>(std::malloc(wanted));
      kept.size = kept.bytes ? wanted : 0;
    }
    bytes_ = kept.bytes;
  }
  WriteRoom(const WriteRoom&) = delete;
  WriteRoom& operator=(const WriteRoom&) = delete;
  // Null when the memory cannot be had.
  char* Bytes() const { return bytes_; }

 private:
  char* bytes_ = nullptr;
};
}  // namespace

// What a UTF-16 stream has read: the units decoded and not yet taken, and the bytes that
// wait for the rest of their unit or pair.
struct QorIATextStreamImpl::Utf16Input {
  std::u16string units;
  std::size_t next = 0;  // the first unit not yet taken
  std::string waiting;
  bool ended = false;

  std::size_t Left() const { return units.size() - next; }

  // Decodes the next piece of the file onto the units: S_OK, S_FALSE once the file has
  // ended, or why reading failed. Throws std::bad_alloc.
  HRESULT More(QorFileHandle handle, bool bigEndian) {
    if (ended) return S_FALSE;
    if (next > 0 && (next == units.size() || next >= kPiece)) {
      units.erase(0, next);
      next = 0;
    }
    char piece[kPiece];
    int done = 0;
    const HRESULT rc = QorFRead(handle, piece, kPiece, done);
    if (rc == E_HANDLE_EOF) {
      ended = true;
      QorDecodeUtf16(reinterpret_cast<const unsigned char*>(waiting.data()), waiting.size(),
                     bigEndian, true, units);
      waiting.clear();
      return Left() > 0 ? S_OK : S_FALSE;
    }
    if (rc < 0) return rc;
    waiting.append(piece, static_cast<std::size_t>(done));
    const std::size_t taken = QorDecodeUtf16(reinterpret_cast<const unsigned char*>(waiting.data()),
                                             waiting.size(), bigEndian, false, units);
    waiting.erase(0, taken);
    return S_OK;
  }

  // Decodes until at least `count` units are left or the file ends; S_OK or why not.
  HRESULT Want(QorFileHandle handle, bool bigEndian, std::size_t count) {
    while (Left() < count) {
      const HRESULT rc = More(handle, bigEndian);
      if (rc != S_OK) return rc == S_FALSE ? S_OK : rc;
    }
    return S_OK;
  }

  // Decodes until a line feed is among the units left or the file ends; the units up to the
  // feed (included) or to the end. E_OUTOFMEMORY past the longest text.
  HRESULT WantLine(QorFileHandle handle, bool bigEndian, std::size_t& length) {
    std::size_t searched = next;
    for (;;) {
      const std::size_t feed = units.find(kFeed, searched);
      if (feed != std::u16string::npos) {
        length = feed + 1 - next;
        return S_OK;
      }
      if (Left() > kLongestText / 2) return QorFail(E_OUTOFMEMORY, "the line is longer than 1 GiB");
      searched = units.size() - next;  // kept across the erase in More
      const HRESULT rc = More(handle, bigEndian);
      if (rc != S_OK) {
        length = Left();
        return rc == S_FALSE ? S_OK : rc;
      }
      searched += next;
    }
  }

  // Takes `count` units as a new string.
  BSTR Take(std::size_t count) {
    BSTR text = QorAllocString(units.data() + next, static_cast<std::uint32_t>(count));
    if (text) next += count;
    return text;
  }
};

QorIATextStreamImpl::QorIATextStreamImpl(QorFileHandle handle, QorIAFileImpl* file)
    : handle(handle), file(file) {
  if (file) file->AddRef();
}

QorIATextStreamImpl::~QorIATextStreamImpl() {
  if (closed == 0) {
    QorFClose(handle);
    closed = -1;
  }
  delete utf16;
  if (file) {
    file->Release();
    file = nullptr;
  }
}

namespace {
// The failures of a stream's state, which every operation shares.
HRESULT Closed() { return QorFail(E_HANDLE, "the stream is closed"); }
HRESULT AtEnd() { return QorFail(E_HANDLE_EOF, "the stream is at its end"); }
}  // namespace

HRESULT QorIATextStreamImpl::ParseEncoding(const BSTR& name, bool reading, Encoding& out) {
  std::u16string lower(name ? name : u"", QorStringLength(name));
  for (char16_t& unit : lower)
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  if (lower.empty() || lower == u"utf-8")
    out = Encoding::Utf8;
  else if (lower == u"utf-16le")
    out = Encoding::Utf16LE;
  else if (lower == u"utf-16be")
    out = Encoding::Utf16BE;
  else if (lower == u"auto" && reading)
    out = Encoding::Auto;
  else
    return QorFail(E_INVALIDARG,
                   lower == u"auto" ? "\"auto\" is for reading: writing names its encoding"
                                    : "the encoding is \"UTF-8\", \"UTF-16LE\", \"UTF-16BE\" "
                                      "or, for reading, \"auto\"",
                   name);
  return S_OK;
}

HRESULT QorIATextStreamImpl::StartText(Encoding wanted, bool reading) {
  static constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
  static constexpr char kLittleMark[] = "\xFF\xFE";
  static constexpr char kBigMark[] = "\xFE\xFF";
  if (!reading) {
    if (wanted == Encoding::Auto)
      return QorFail(E_INVALIDARG, "\"auto\" is for reading: a stream written names its encoding");
    encoding = wanted;
    if (wanted == Encoding::Utf8) return S_OK;
    std::uint64_t size = 0;
    HRESULT rc = QorFWrittenSize(handle, size);
    if (rc < 0 || size > 0) return rc;
    return WriteBytes(wanted == Encoding::Utf16LE ? kLittleMark : kBigMark, 2);
  }
  char mark[3] = {};
  int got = 0;
  HRESULT rc = wanted == Encoding::Utf8 ? S_OK : QorFPeek(handle, mark, 3, got);
  if (rc < 0) return rc;
  const std::string_view start(mark, static_cast<std::size_t>(got));
  std::size_t markLength = 0;
  encoding = wanted;
  if (wanted == Encoding::Auto) {
    encoding = Encoding::Utf8;
    if (start.substr(0, 3) == kUtf8Mark) {
      markLength = 3;
    } else if (start.substr(0, 2) == kLittleMark) {
      encoding = Encoding::Utf16LE;
      markLength = 2;
    } else if (start.substr(0, 2) == kBigMark) {
      encoding = Encoding::Utf16BE;
      markLength = 2;
    }
  } else if (wanted != Encoding::Utf8 &&
             start.substr(0, 2) == (wanted == Encoding::Utf16LE ? kLittleMark : kBigMark)) {
    markLength = 2;
  }
  if (markLength > 0) {
    int done = 0;
    rc = QorFRead(handle, mark, static_cast<int>(markLength), done);
    if (rc < 0) return rc;
  }
  if (encoding != Encoding::Utf8) {
    utf16 = new (std::nothrow) Utf16Input;
    if (!utf16) return E_OUTOFMEMORY;
  }
  return S_OK;
}

namespace {
// The line feeds among `length` bytes. Reading counts every byte it takes, so this runs at
// the speed of memory: sixteen bytes a step, each lane's count kept in a byte for up to 255
// steps and then summed.
std::size_t CountFeeds(const char* bytes, std::size_t length) {
  std::size_t feeds = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  while (length - i >= 16) {
    const std::size_t steps = std::min<std::size_t>((length - i) / 16, 255);
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t step = 0; step < steps; ++step, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, feed));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    feeds += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < length; ++i) feeds += bytes[i] == '\n';
  return feeds;
}
std::size_t CountFeeds(const char16_t* units, std::size_t length) {
  return static_cast<std::size_t>(std::count(units, units + length, u'\n'));
}
}  // namespace

template <class Unit>
void QorIATextStreamImpl::Count(const Unit* text, std::size_t length) {
  const std::size_t feeds = CountFeeds(text, length);
  if (feeds == 0) {
    column += static_cast<std::int64_t>(length);
    return;
  }
  std::size_t last = length;  // past the last feed, found from the end
  while (text[last - 1] != Unit('\n')) --last;
  line += static_cast<std::int64_t>(feeds);
  column = static_cast<std::int64_t>(length - last) + 1;
}

void QorIATextStreamImpl::CountLine(std::size_t taken, bool fed) {
  if (fed) {
    ++line;
    column = 1;
  } else {
    column += static_cast<std::int64_t>(taken);
  }
}

HRESULT QorIATextStreamImpl::get_Parent(QorBaseDispatch*& out) {
  out = nullptr;
  if (!file) return QorFail(E_FAIL, "the stream belongs to no file");
  QorIAFile* parent = nullptr;
  HRESULT rc = file->QueryInterface(IID_QorIAFile, reinterpret_cast<void**>(&parent));
  out = parent;
  return rc;
}

HRESULT QorIATextStreamImpl::get_AtEndOfLine(VARIANT_BOOL& out) {
  // The handle is released once closed; it may already name another open file.
  if (closed) return Closed();
  return QorCatchOutOfMemory([&] {
    int character = 0;
    HRESULT rc = S_OK;
    if (utf16) {
      rc = utf16->Want(handle, encoding == Encoding::Utf16BE, 1);
      if (rc < 0) return rc;
      if (utf16->Left() == 0) return AtEnd();
      character = utf16->units[utf16->next++];
    } else {
      rc = QorFGetc(handle, character);
      if (rc < 0) return rc;
    }
    CountLine(1, character == '\n');
    out = character == '\n' ? VARIANT_TRUE : VARIANT_FALSE;
    return rc;
  });
}

HRESULT QorIATextStreamImpl::get_AtEndOfStream(VARIANT_BOOL& out) {
  if (closed) {
    out = VARIANT_TRUE;
  } else if (utf16) {
    // A failure is not the end: the next read reports it.
    HRESULT rc = S_OK;
    try {
      rc = utf16->Want(handle, encoding == Encoding::Utf16BE, 1);
    } catch (const std::bad_alloc&) {
      rc = E_OUTOFMEMORY;
    }
    out = rc >= 0 && utf16->Left() == 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    out = QorFEof(handle) == 0 ? VARIANT_TRUE : VARIANT_FALSE;
  }
  return S_OK;
}

HRESULT QorIATextStreamImpl::Close() {
  if (closed) return S_OK;
  HRESULT rc = QorFClose(handle);
  closed = -1;
  return rc;
}

HRESULT QorIATextStreamImpl::Read(std::int32_t count, BSTR& out) {
  if (closed) return Closed();
  if (count < 0) return QorFail(E_INVALIDARG, "a count is not negative");
  if (utf16) {
    return QorCatchOutOfMemory([&] {
      HRESULT rc =
          utf16->Want(handle, encoding == Encoding::Utf16BE, static_cast<std::size_t>(count));
      if (rc < 0) return rc;
      if (utf16->Left() == 0 && count > 0) return AtEnd();
      const std::size_t taken = std::min<std::size_t>(utf16->Left(), count);
      BSTR text = utf16->Take(taken);
      if (!text) return E_OUTOFMEMORY;
      Count(text, taken);
      out = text;
      return S_OK;
    });
  }
  // The bytes are read into the string that their characters then take (at the top of its
  // room, from a cache line), not into a buffer of their own: a piece moves through the
  // caches once. A larger request keeps a buffer of its own (from a cache line too), so that
  // the string's room does not double a request that may reach far past the end of the file.
  const bool inPlace = static_cast<std::size_t>(count) <= kInPlaceRead;
  constexpr std::size_t kLine = 64;
  char* block = nullptr;
  char* bytes = nullptr;
  BSTR text = nullptr;
  if (inPlace) {
    text = QorAllocStringForNarrow(static_cast<std::uint32_t>(count), bytes);
  } else if ((block = static_cast<char*>(QorAllocate(static_cast<std::size_t>(count) + kLine)))) {
    bytes = block + (kLine - reinterpret_cast<std::uintptr_t>(block) % kLine);
  }
  if (!bytes) return E_OUTOFMEMORY;
  int done = 0;
  const HRESULT rc = QorFRead(handle, bytes, count, done);
  // Every byte read is kept, zero bytes too: the string carries its length.
  const std::size_t kept = done > 0 && done <= count ? static_cast<std::size_t>(done) : 0;
  if (rc >= 0) Count(bytes, kept);
  if (inPlace) {
    if (rc < 0) {
      QorFreeString(text);
      return rc;
    }
    text = QorWidenInPlace(text, bytes, kept);
  } else {
    if (rc >= 0) text = QorNarrowToBSTR(bytes, kept);
    QorDeallocate(block);
    if (rc < 0) return rc;
  }
  if (!text) return E_OUTOFMEMORY;
  out = text;
  return rc;
}

HRESULT QorIATextStreamImpl::NextUtf16Line(std::size_t& length, bool& fed) {
  HRESULT rc = utf16->WantLine(handle, encoding == Encoding::Utf16BE, length);
  if (rc < 0) return rc;
  if (length == 0) return AtEnd();
  fed = utf16->units[utf16->next + length - 1] == kFeed;
  return S_OK;
}

HRESULT QorIATextStreamImpl::ReadLine(BSTR& out) {
  if (closed) return Closed();
  if (utf16) {
    return QorCatchOutOfMemory([&] {
      std::size_t length = 0;
      bool fed = false;
      HRESULT rc = NextUtf16Line(length, fed);
      if (rc < 0) return rc;
      BSTR text = QorAllocString(utf16->units.data() + utf16->next,
                                 static_cast<std::uint32_t>(fed ? length - 1 : length));
      if (!text) return E_OUTOFMEMORY;
      utf16->next += length;
      CountLine(length, fed);
      out = text;
      return S_OK;
    });
  }
  // A line ends only at a line feed or at the end of the file, whatever bytes it holds.
  std::size_t taken = 0;
  bool fed = false;
  const HRESULT rc = QorFGetLineText(handle, out, taken, fed);
  if (rc >= 0) CountLine(taken, fed);
  return rc;
}

HRESULT QorIATextStreamImpl::ReadAll(BSTR& out) {
  if (closed) return Closed();
  if (!utf16) return ReadAllUtf8(out);
  return QorCatchOutOfMemory([&] {
    for (HRESULT rc = S_OK; rc == S_OK;) {
      if (utf16->Left() > kLongestText / 2) return QorFail(E_OUTOFMEMORY, kRestTooLong);
      rc = utf16->More(handle, encoding == Encoding::Utf16BE);
      if (rc < 0) return rc;
    }
    const std::size_t length = utf16->Left();
    BSTR text = utf16->Take(length);
    if (!text) return E_OUTOFMEMORY;
    Count(text, length);
    out = text;
    return S_OK;
  });
}

HRESULT QorIATextStreamImpl::ReadAllUtf8(BSTR& out) {
  // One string sized from the file, its bytes read in place; only a file that grew meanwhile
  // (or a device, which has no size) takes the rest in pieces.
  std::uint64_t left = 0;
  HRESULT rc = QorFBytesLeft(handle, left);
  if (rc < 0) return rc;
  if (left > kLongestText) return QorFail(E_OUTOFMEMORY, kRestTooLong);
  char* bytes = nullptr;
  BSTR text = QorAllocStringForNarrow(static_cast<std::uint32_t>(left), bytes);
  if (!text) return E_OUTOFMEMORY;
  int done = 0;
  rc = left > 0 ? QorFRead(handle, bytes, static_cast<int>(left), done) : S_OK;
  if (rc < 0 && rc != E_HANDLE_EOF) {
    QorFreeString(text);
    return rc;
  }
  const auto first = static_cast<std::size_t>(std::max(done, 0));
  if (QorFEof(handle) == 0) {
    Count(bytes, first);
    text = QorWidenInPlace(text, bytes, first);
    if (!text) return E_OUTOFMEMORY;
    out = text;
    return S_OK;
  }
  return QorCatchOutOfMemory([&] {
    std::string all(bytes, first);
    QorFreeString(text);
    char piece[kPiece];
    for (;;) {
      if (all.size() > kLongestText) return QorFail(E_OUTOFMEMORY, kRestTooLong);
      rc = QorFRead(handle, piece, kPiece, done);
      if (rc == E_HANDLE_EOF) break;
      if (rc < 0) return rc;
      all.append(piece, static_cast<std::size_t>(done));
    }
    BSTR whole = QorNarrowToBSTR(all.data(), all.size());
    if (!whole) return E_OUTOFMEMORY;
    Count(all.data(), all.size());
    out = whole;
    return S_OK;
  });
}

HRESULT QorIATextStreamImpl::SkipLine() {
  if (closed) return Closed();
  if (utf16) {
    return QorCatchOutOfMemory([&] {
      std::size_t length = 0;
      bool fed = false;
      HRESULT rc = NextUtf16Line(length, fed);
      if (rc < 0) return rc;
      CountLine(length, fed);
      utf16->next += length;
      return S_OK;
    });
  }
  const char* bytes = nullptr;
  std::size_t length = 0;
  const HRESULT rc = QorFGetLine(handle, bytes, length);
  if (rc >= 0) CountLine(length, length > 0 && bytes[length - 1] == '\n');
  return rc;
}

HRESULT QorIATextStreamImpl::Skip(std::int32_t count) {
  if (closed) return Closed();
  if (count < 0) return QorFail(E_INVALIDARG, "a count is not negative");
  if (!utf16) return SkipUtf8(count);
  return QorCatchOutOfMemory([&] {
    std::size_t skipped = 0;
    const bool bigEndian = encoding == Encoding::Utf16BE;
    while (skipped < static_cast<std::size_t>(count)) {
      HRESULT rc = utf16->Want(handle, bigEndian, 1);
      if (rc < 0) return rc;
      if (utf16->Left() == 0) break;
      const std::size_t part = std::min(utf16->Left(), static_cast<std::size_t>(count) - skipped);
      Count(utf16->units.data() + utf16->next, part);
      utf16->next += part;
      skipped += part;
    }
    return skipped == 0 && count > 0 ? AtEnd() : S_OK;
  });
}

HRESULT QorIATextStreamImpl::SkipUtf8(std::int32_t count) {
  char piece[kPiece];
  std::int32_t skipped = 0;
  while (skipped < count) {
    int done = 0;
    const HRESULT rc = QorFRead(handle, piece, std::min(kPiece, count - skipped), done);
    if (rc == E_HANDLE_EOF) break;
    if (rc < 0) return rc;
    Count(piece, static_cast<std::size_t>(done));
    skipped += done;
  }
  return skipped == 0 && count > 0 ? AtEnd() : S_OK;
}

namespace {
HRESULT Position(std::int64_t value, std::int32_t& out) {
  if (value > std::numeric_limits<std::int32_t>::max()) return E_ARITHMETIC_OVERFLOW;
  out = static_cast<std::int32_t>(value);
  return S_OK;
}
}  // namespace

HRESULT QorIATextStreamImpl::get_Line(std::int32_t& out) { return Position(line, out); }
HRESULT QorIATextStreamImpl::get_Column(std::int32_t& out) { return Position(column, out); }

HRESULT QorIATextStreamImpl::Write(const BSTR& text) { return WriteText(text, false); }
HRESULT QorIATextStreamImpl::WriteLine(const BSTR& text) { return WriteText(text, true); }

HRESULT QorIATextStreamImpl::WriteBlankLines(std::int32_t count) {
  if (closed) return Closed();
  if (count < 0) return QorFail(E_INVALIDARG, "a count is not negative");
  char16_t feeds[1024];
  std::fill(std::begin(feeds), std::end(feeds), kFeed);
  HRESULT rc = S_OK;
  for (std::int32_t left = count; left > 0 && rc >= 0;) {
    const std::int32_t part = std::min(left, static_cast<std::int32_t>(std::size(feeds)));
    rc = encoding == Encoding::Utf8 ? WriteUtf8(feeds, static_cast<std::size_t>(part), false)
                                    : WriteUtf16(feeds, static_cast<std::size_t>(part), false);
    left -= part;
  }
  return rc;
}

HRESULT QorIATextStreamImpl::WriteText(const BSTR& text, bool feed) {
  if (closed) return Closed();
  const OLECHAR* wide = text ? text : u"";
  const std::size_t length = QorStringLength(text);
  return encoding == Encoding::Utf8 ? WriteUtf8(wide, length, feed)
                                    : WriteUtf16(wide, length, feed);
}

HRESULT QorIATextStreamImpl::WriteUtf16(const OLECHAR* wide, std::size_t length, bool feed) {
  return QorCatchOutOfMemory([&] {
    std::string bytes;
    QorEncodeUtf16(wide, length, encoding == Encoding::Utf16BE, bytes);
    if (feed) QorEncodeUtf16(&kFeed, 1, encoding == Encoding::Utf16BE, bytes);
    HRESULT rc = WriteBytes(bytes.data(), bytes.size());
    if (rc >= 0) {
      Count(wide, length);
      if (feed) CountLine(1, true);
    }
    return rc;
  });
}

HRESULT QorIATextStreamImpl::WriteUtf8(const OLECHAR* wide, std::size_t length, bool feed) {
  // Text is converted once, into room for its narrow form whatever it holds (three bytes a
  // character at most, and the line feed), and written at once; very long text goes in
  // pieces through a bounded buffer after a scan that it converts piece by piece. Text that
  // holds escaped bytes or a lone surrogate is converted whole by the exact rules first, so
  // that refused text writes nothing.
  char small[kWriteBuffer];
  std::size_t taken = 0;
  std::size_t written = 0;
  const std::size_t room = length * 3 + 4;
  HRESULT rc = S_OK;
  if (room <= kWholeWriteLimit) {
    WriteRoom large(room <= sizeof small ? 0 : room);
    char* buffer = room <= sizeof small ? small : large.Bytes();
    if (!buffer) return E_OUTOFMEMORY;
    const bool plain =
        QorWideToNarrowPiece(wide, length, buffer, room, taken, written) && taken == length;
    if (plain) {
      if (feed) buffer[written++] = '\n';
      rc = WriteBytes(buffer, written);
      if (rc >= 0) Count(buffer, written);
      return rc;
    }
  } else if (QorIsPlainWide(wide, length)) {
    WriteRoom piece(kLargeWriteBuffer);
    char* buffer = piece.Bytes();
    if (!buffer) return E_OUTOFMEMORY;
    for (std::size_t done = 0; done < length && rc >= 0; done += taken) {
      QorWideToNarrowPiece(wide + done, length - done, buffer, kLargeWriteBuffer, taken, written);
      rc = WriteBytes(buffer, written);
      if (rc >= 0) Count(buffer, written);
    }
    if (rc >= 0 && feed) {
      rc = WriteBytes("\n", 1);
      if (rc >= 0) CountLine(1, true);
    }
    return rc;
  }
  return QorCatchOutOfMemory([&] {
    std::string narrow;
    // A text with no narrow form would be written as nothing and reported as written.
    if (!QorWideToNarrow(wide, length, narrow))
      return QorFail(E_INVALIDARG, "the text holds a lone surrogate, which has no UTF-8 form");
    if (feed) narrow += '\n';
    rc = WriteBytes(narrow.data(), narrow.size());
    if (rc >= 0) Count(narrow.data(), narrow.size());
    return rc;
  });
}
HRESULT QorIATextStreamImpl::WriteBytes(const char* bytes, std::size_t length) {
  if (length > static_cast<std::size_t>(INT32_MAX))
    return QorFail(E_INVALIDARG, "a text of 2 GiB or more is written in pieces");
  const int count = static_cast<int>(length);
  int done = 0;
  HRESULT rc = QorFWrite(handle, bytes, count, done);
  // A short write that the system reports as success still lost bytes.
  if (rc >= 0 && done != count) return E_WRITE_FAULT;
  return rc;
}
