/*
 * Turns a track's annotations (names, tempo, lyrics and loops) into an XML document and back. Load
 * hands ReadValues a lookup by attribute name, then Finish fills what is still empty from the
 * music file. Save creates the document and lets WriteAttributes push name and value pairs into a
 * sink that adds one element for each. Positions are bytes in memory and seconds in the document.
 * Part times are counted from the first sound, lyric times from the start of the track, and both
 * directions have to keep to that.
 */
#include "didi2mp3/dexoeditor/Composition.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "DidiRes/Common/XmlDocumentReader.h"
#include "DidiRes/Common/XmlDocumentWriter.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "jovixserv/common/ComException.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Text.h"

namespace {

constexpr LONGLONG kPartGap = 10;       // bytes: closer stretches are no part of their own
constexpr size_t kSocialLength = 255;  // characters

// Created once on first use and kept for the life of the process. Numbers in the document need a
// point as decimal sign, whatever locale the user has set.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

std::wstring Decimal(long long value) {
    return std::to_wstring(value);
}

// "%f": fixed point with six decimals, whatever the process's locale.
std::wstring Fixed(double value) {
    // Large enough for any finite double: up to 309 digits, a sign, the point and six decimals.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    return platform::Utf8ToWide(std::string(text, result.ptr));
}

// A decimal integer from the leading digits (after blanks and a sign); 0 when none.
int ReadInteger(const std::wstring& text) {
    // wcstoll_l stops at the first character that is no digit and saturates on overflow; the clamp
    // then brings the value into int, so "99999999999" reads as INT_MAX instead of wrapping.
    const long long value = wcstoll_l(text.c_str(), nullptr, 10, CLocale());
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

double ReadDecimal(const std::wstring& text) {
    return wcstod_l(text.c_str(), nullptr, CLocale());
}

// Copies an 8-bit text into a caller's buffer, cut to fit without splitting a character.
void CopyToBuffer(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    // One byte is kept for the closing zero. When the first byte left out is a UTF-8 continuation
    // byte, the cut moves back to the start of that character: "aé" has 3 bytes, and a buffer of 3
    // gives n = 2, then 1, so only "a" is copied.
    size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Seconds of a position for the document: a position before the start counts as 0.
double PositionSeconds(const CMusicFile& music, LONGLONG position) {
    return music.BytesToSeconds(std::max<LONGLONG>(position, 0));
}

// Writes each key as an ATTRIBUTE element under `attributes`: its Name, then its text.
std::function<bool(const std::wstring&, const std::wstring&)> AttributeWriter(IXMLDOMElement* attributes,
                                                                              CXmlDocumentWriter& writer) {
    // The sink holds a plain pointer and a reference, so it must not outlive the element and the
    // writer it was made from.
    return [attributes, &writer](const std::wstring& name, const std::wstring& value) {
        CComPtr<IXMLDOMElement> attribute;
        return SUCCEEDED(TRACE_POINT().Check(writer.CreateElement(attributes, L"ATTRIBUTE", &attribute))) &&
               SUCCEEDED(TRACE_POINT().Check(writer.SetAttribute(attribute, L"Name", name))) &&
               SUCCEEDED(TRACE_POINT().Check(writer.SetText(attribute, value.c_str())));
    };
}

// The text of a BSTR, which may hold zero characters inside; empty for null.
std::wstring TextOf(BSTR text) {
    return std::wstring(text ? text : L"", SysStringLen(text));
}

// How many ATTRIBUTE elements the document holds, wherever they stand: no more keys
// than these can be found in it.
size_t CountAttributes(IXMLDOMElement* root) {
    // Failures are thrown as ComException, which Load catches around the whole reading.
    CComPtr<IXMLDOMNodeList> nodes;
    LONG length = 0;
    if (FAILED(TRACE_POINT().Check(root->selectNodes(L"//*[local-name() = \"ATTRIBUTE\"]", &nodes))) ||
        FAILED(TRACE_POINT().Check(nodes->get_length(&length))))
        throw ComException(E_FAIL);
    return static_cast<size_t>(std::max<LONG>(length, 0));
}

}  // namespace

// Answers minutes * 60 + seconds, or -1 when a bracket or the colon is missing: "[1:23.45]" gives
// 60 + 23.45 = 83.45.
double ParseLyricTime(const std::string& tag) {
    const size_t open = tag.find('[');
    const size_t close = tag.find(']');
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return -1.0;
    const size_t colon = tag.find(':');
    if (colon == std::string::npos)
        return -1.0;
    const long long minutes =
        std::clamp<long long>(std::strtoll(tag.c_str() + open + 1, nullptr, 10), INT_MIN, INT_MAX);
    float seconds = 0;
    if (tag.find('.') != std::string::npos && colon < close)
        seconds = strtof_l(tag.c_str() + colon + 1, nullptr, CLocale());
    return minutes * 60.0 + seconds;
}

// The minutes are not split into hours: 83.45 gives "1:23.45" and 3661.5 gives "61:01.50".
std::string LyricTimeText(double seconds) {
    // The negated comparison also catches a NaN. The upper limit keeps the conversion to an
    // integer below in range.
    if (!(seconds >= 0) || seconds > 1e9)
        seconds = 0;
    const long long whole = static_cast<long long>(seconds);
    // A hair over, so that a time that reads back exactly does not lose its last hundredth
    // to the binary fraction.
    const int hundredths = std::min(99, static_cast<int>((seconds - static_cast<double>(whole)) * 100 + 1e-7));
    char text[64];
    std::snprintf(text, sizeof(text), "%lld:%02lld.%02d", whole / 60, whole % 60, hundredths);
    return text;
}

// A text that is not set leaves the caller's buffer untouched, so the caller has to put something
// defined into it beforehand.
BOOL CComposition::GetSocial(char* facebook, size_t facebookSize, char* mySpace, size_t mySpaceSize) const {
    if (!m_facebook.empty())
        CopyToBuffer(platform::WideToUtf8(m_facebook), facebook, facebookSize);
    if (!m_mySpace.empty())
        CopyToBuffer(platform::WideToUtf8(m_mySpace), mySpace, mySpaceSize);
    return TRUE;
}

// A null pointer keeps the stored text, while an empty string clears it. The cut counts wide
// characters after the conversion, so it cannot split a UTF-8 sequence.
BOOL CComposition::SetSocial(const char* facebook, const char* mySpace) {
    if (facebook)
        m_facebook = platform::Utf8ToWide(facebook).substr(0, kSocialLength);
    if (mySpace)
        m_mySpace = platform::Utf8ToWide(mySpace).substr(0, kSocialLength);
    return TRUE;
}

// Replaces an existing line and never grows the list; ResetLyrics has to give it the wanted size
// first.
BOOL CComposition::SetLyric(size_t index, LyricLine line) {
    if (index >= m_lyrics.size())
        return FALSE;
    m_lyrics[index] = std::move(line);
    return TRUE;
}

BOOL CComposition::ClearLyrics() {
    m_lyrics.clear();
    return TRUE;
}

BOOL CComposition::ResetLyrics(size_t count) {
    ClearLyrics();
    m_lyrics.resize(count);
    return TRUE;
}

// Appends to the caller's list and does not clear it first. GetLoops does the same.
BOOL CComposition::GetLyrics(std::vector<LyricLine>* lines) const {
    if (!lines)
        return FALSE;
    lines->insert(lines->end(), m_lyrics.begin(), m_lyrics.end());
    return TRUE;
}

// An existing loop with this key is kept as it is, and the answer is then FALSE.
BOOL CComposition::AddLoop(LONGLONG key, LONGLONG start, LONGLONG end) {
    return m_loops.emplace(key, LoopRegion{key, start, end}).second;
}

BOOL CComposition::DeleteLoop(LONGLONG key) {
    return m_loops.erase(key) > 0;
}

BOOL CComposition::ReplaceLoop(LONGLONG oldKey, LONGLONG newKey, LONGLONG start, LONGLONG end) {
    // Both checks come before the erase, so a refused change leaves the old loop in place. A new
    // key equal to the old one is allowed; that only changes the start and end.
    auto it = m_loops.find(oldKey);
    if (it == m_loops.end() || (newKey != oldKey && m_loops.count(newKey)))
        return FALSE;
    m_loops.erase(it);
    m_loops.emplace(newKey, LoopRegion{newKey, start, end});
    return TRUE;
}

BOOL CComposition::GetLoops(std::vector<LoopRegion>* loops) const {
    if (!loops)
        return FALSE;
    for (const auto& [key, loop] : m_loops)
        loops->push_back(loop);
    return TRUE;
}

// Writes the three keys of one part and stops at the first one the sink refuses. The part's end is
// not written; it only serves to count the bars, and a reader takes it from the start of the next
// part.
bool CComposition::EmitPart(const AttributeSink& sink, int part, double startSeconds, double endSeconds,
                            bool loop) const {
    long long bars = 1;
    // Without a track length or a tempo the part counts as one bar, which also avoids a division
    // by zero.
    if (m_trackLength != 0 && m_bpm > 0) {
        // A bar is four beats. At 120 beats per minute it lasts 60 / 120 * 4 = 2 seconds, so a
        // part of 8 seconds has 4 bars and one of 8.5 seconds is rounded up to 5.
        const double bar = 60.0 / m_bpm * 4;
        // A part of whole bars, converted through bytes, may come out a hair over.
        bars = static_cast<long long>(std::ceil((endSeconds - startSeconds) / bar - 1e-6));
        bars = std::max(bars, 0LL);
    }
    const std::wstring n = Decimal(part);
    return sink(L"PART MEASURE " + n, Decimal(bars)) && sink(L"START PART " + n, Fixed(startSeconds)) &&
           sink(L"LOOP PART " + n, loop ? L"YES" : L"NO");
}

BOOL CComposition::WritePart(IXMLDOMElement* attributes, CXmlDocumentWriter* writer, int part, double startSeconds,
                             double endSeconds, bool loop) const {
    if (!attributes || !writer)
        return FALSE;
    return EmitPart(AttributeWriter(attributes, *writer), part, startSeconds, endSeconds, loop);
}

// Each line with a text gives two records, the start time with the quoted text and the end time
// with empty quotes: [0:05.00]"Hello"\r\n[0:08.00]""\r\n. The \r\n are written as backslash and
// letter, not as control characters, and ParseLyrics looks for them in that form.
std::wstring CComposition::LyricsValue(const CMusicFile& music) const {
    std::string value;
    for (const LyricLine& line : m_lyrics) {
        if (!line.text)
            continue;
        value += "[" + LyricTimeText(PositionSeconds(music, line.start)) + "]\"" + *line.text + "\"\\r\\n";
        value += "[" + LyricTimeText(PositionSeconds(music, line.end)) + "]\"\"\\r\\n";
    }
    return platform::Utf8ToWide(value);
}

bool CComposition::WriteAttributes(const CMusicFile& music, const AttributeSink& sink) const {
    const LONGLONG first = music.GetFirstSound();
    const LONGLONG last = music.GetLastSound();
    // Version 1.1 tells ReadValues that part times are counted from the first sound; in a document
    // of version 1.0 they are taken from the start of the track.
    const std::pair<const wchar_t*, std::wstring> head[] = {
        {L"Version", L"1.1"},
        {L"JovType", L"Dexodance3"},
        {L"SongID", m_songId},
        {L"Author Name", m_authorName},
        {L"Title", m_title},
        {L"Album Name", m_albumName},
        {L"Date of Creation", m_dateOfCreation},
        {L"Type of Music", m_typeOfMusic},
        {L"Form", m_form},
        {L"BPM", Decimal(m_bpm)},
        {L"BPMS", L"4"},
        {L"Audio Sample Rate", m_audioSampleRate},
        {L"Audio Sample Size", m_audioSampleSize},
        {L"Stereo", m_stereo},
        {L"BasicDidi", L"YES"},
    };
    for (const auto& [name, value] : head)
        if (!sink(name, value))
            return false;

    auto seconds = [&](LONGLONG relative) { return music.BytesToSeconds(relative); };
    // The loops come in the order of their keys, and the stretches between them become plain
    // parts. With the first sound at 1000, a loop from 5000 to 9000 and the last sound at 21000,
    // the parts are 0-4000 plain, 4000-8000 loop and 8000-20000 plain, so Part Count is 3.
    LONGLONG previous = 0;
    int part = 1;
    for (const auto& [key, loop] : m_loops) {
        // A loop reaching before the first sound starts at it.
        const LONGLONG s = std::max<LONGLONG>(loop.start - first, 0);
        const LONGLONG e = std::max<LONGLONG>(loop.end - first, 0);
        if (std::llabs(s - previous) > kPartGap && !EmitPart(sink, part++, seconds(previous), seconds(s), false))
            return false;
        if (!EmitPart(sink, part++, seconds(s), seconds(e), true))
            return false;
        previous = e;
    }
    // The rest behind the last loop, or the whole sound when there are no loops. It is left out
    // when the loop ends within 10 bytes of the last sound or beyond it.
    if (std::llabs((last - first) - previous) > kPartGap && last - first > previous &&
        !EmitPart(sink, part++, seconds(previous), seconds(last - first), false))
        return false;
    // part is already the next free number, so the count is one less.
    if (!sink(L"Part Count", Decimal(part - 1)))
        return false;

    // The key is left out when no line has a text, so a list of blank lines writes nothing.
    if (std::any_of(m_lyrics.begin(), m_lyrics.end(), [](const LyricLine& l) { return l.text.has_value(); }) &&
        !sink(L"Lyrics", LyricsValue(music)))
        return false;
    if (!m_facebook.empty() && !sink(L"Facebook", m_facebook))
        return false;
    if (!m_mySpace.empty() && !sink(L"MySpace", m_mySpace))
        return false;
    return true;
}

// The caller's pointer is set only on success, and the caller then owns the string and frees it
// with SysFreeString.
BOOL CComposition::Save(BSTR* text, const CMusicFile& music) const {
    if (!text)
        return FALSE;
    CXmlDocumentWriter writer;
    CComPtr<IXMLDOMDocument2> document;
    CComPtr<IXMLDOMElement> root, files, attributes;
    if (FAILED(TRACE_POINT().Check(writer.CreateDocument(&document))) ||
        FAILED(TRACE_POINT().Check(writer.CreateElement(document, L"DidiResource", &root))) ||
        FAILED(TRACE_POINT().Check(writer.CreateElement(root, L"FILES", &files))) ||
        FAILED(TRACE_POINT().Check(writer.CreateElement(root, L"ATTRIBUTES", &attributes))))
        return FALSE;
    if (!WriteAttributes(music, AttributeWriter(attributes, writer)))
        return FALSE;
    std::wstring xml;
    if (FAILED(TRACE_POINT().Check(document->get_xml(&xml))))
        return FALSE;
    BSTR made = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
    if (!made)
        return FALSE;
    *text = made;
    return TRUE;
}

void CComposition::ParseLyrics(const std::wstring& wideValue, const CMusicFile& music) {
    const std::string value = platform::WideToUtf8(wideValue);
    // Backslash and n as two characters. The \r before it stays at the end of the record, behind
    // the closing quote, and so drops out of the text.
    const std::string cut = "\\n";
    auto timeOf = [](const std::string& record) {
        const size_t open = record.find('[');
        const size_t close = record.find(']');
        if (open == std::string::npos || close == std::string::npos || close <= open)
            return -1.0;
        return ParseLyricTime(record.substr(open, close - open + 1));
    };
    size_t pairs = 0;
    size_t at = 0;
    // Each round takes two records, the one with the start and text and the one with the end.
    for (size_t next = value.find(cut, at); next != std::string::npos; next = value.find(cut, at)) {
        ++pairs;
        const std::string record = value.substr(at, next - at);
        const double start = timeOf(record);
        if (start != -1.0) {
            const size_t firstQuote = record.find('"');
            // Searching from both ends keeps quotes inside the text: "say "hi" now" is read as say
            // "hi" now. Without a closing quote the text runs to the end of the record.
            const size_t lastQuote = record.rfind('"');
            if (firstQuote != std::string::npos) {
                const size_t end = lastQuote > firstQuote ? lastQuote : record.size();
                // The end stays 0 until the second record of the pair supplies it.
                m_lyrics.push_back(
                    LyricLine{music.SecondsToBytes(start), 0, record.substr(firstQuote + 1, end - firstQuote - 1)});
            }
        }
        at = next + cut.size();
        const size_t endCut = value.find(cut, at);
        if (endCut == std::string::npos)
            break;
        const double end = timeOf(value.substr(at, endCut - at));
        if (end != -1.0 && m_lyrics.size() == pairs)
            m_lyrics.back().end = music.SecondsToBytes(end);
        at = endCut + cut.size();
    }
}

// Answers TRUE even for a document that cannot be read; whether it could be is kept in
// m_documentReadable.
BOOL CComposition::Load(BSTR songId, BSTR xml, CMusicFile& music) {
    m_xml = TextOf(xml);
    m_songId = TextOf(songId);
    // Needed before ReadValues runs, which may end the last loop at the track length.
    m_trackLength = music.GetLengthBytes();
    m_documentReadable = true;
    try {
        CXmlDocumentReader reader;
        CComPtr<IXMLDOMElement> root;
        // An empty text (a track never annotated) fails here as well.
        const HRESULT hr = reader.LoadXml(m_xml.c_str(), &root);
        if (FAILED(hr)) {
            m_documentReadable = m_xml.empty();  // an empty text is a track never annotated
            throw ComException(hr);
        }
        // Separates a missing key, which answers nothing and leaves the field alone, from a failed
        // read, which throws and ends the reading.
        auto lookup = [&reader, &root](const std::wstring& name) -> std::optional<std::wstring> {
            const std::wstring query = L"ATTRIBUTES/ATTRIBUTE[@Name = \"" + name + L"\"]";
            CComPtr<IXMLDOMElement> attribute;
            const HRESULT found = reader.SelectSingleNode(root, query.c_str(), &attribute);
            if (found == E_INVALIDARG)
                return std::nullopt;  // no such key
            if (FAILED(found))
                throw ComException(found);
            std::wstring text;
            const HRESULT read = reader.GetText(attribute, &text);
            if (FAILED(read))
                throw ComException(read);
            return text;
        };
        ReadValues(lookup, CountAttributes(root), music);
    } catch (const ComException&) {
        // The values read so far stay.
        if (!m_xml.empty()) m_documentReadable = false;
    }
    // Runs after a failure as well, so a track without a document still gets its names and tempo
    // from the music file.
    Finish(music);
    return TRUE;
}

void CComposition::ReadValues(const AttributeLookup& lookup, size_t attributeCount, CMusicFile& music) {
    LONGLONG origin = music.GetFirstSound();
    // Without a version or a type the document is not taken further, and the fields keep what they
    // had.
    const auto version = lookup(L"Version");
    if (!version)
        return;
    if (*version == L"1.0")
        origin = 0;
    if (!lookup(L"JovType"))
        return;
    // A key that is present but empty overwrites the field with an empty text; Finish then fills
    // the author, title and album from the music file.
    auto take = [&](const wchar_t* name, std::wstring& field) {
        if (auto v = lookup(name))
            field = *v;
    };
    take(L"Author Name", m_authorName);
    take(L"Title", m_title);
    take(L"Album Name", m_albumName);
    take(L"Date of Creation", m_dateOfCreation);
    take(L"Type of Music", m_typeOfMusic);
    take(L"Form", m_form);
    if (auto bpm = lookup(L"BPM"))
        m_bpm = ReadInteger(*bpm);
    take(L"Audio Sample Rate", m_audioSampleRate);
    take(L"Audio Sample Size", m_audioSampleSize);
    take(L"Stereo", m_stereo);
    take(L"MySpace", m_mySpace);
    take(L"Facebook", m_facebook);
    // Lyric times are converted without the origin, matching LyricsValue, which writes them from
    // the start of the track.
    if (auto lyrics = lookup(L"Lyrics"))
        ParseLyrics(*lyrics, music);

    // A missing, unreadable or negative count gives 0 and so no loops. A count of 1000000 in a
    // document with 40 attributes is cut to 40, which bounds the loop below.
    const auto countText = lookup(L"Part Count");
    // Every part has its own keys, so a document holds no more parts than elements.
    const int count = static_cast<int>(std::min<long long>(countText ? std::max(ReadInteger(*countText), 0) : 0,
                                                           static_cast<long long>(attributeCount)));
    auto partStart = [&](int part) -> std::optional<LONGLONG> {
        const auto text = lookup(L"START PART " + Decimal(part));
        if (!text)
            return std::nullopt;
        // A time the music file cannot place (negative, not a number, out of range) is no position.
        const LONGLONG bytes = music.SecondsToBytes(ReadDecimal(*text));
        if (bytes < 0)
            return std::nullopt;
        return bytes + origin;
    };
    // The last loop ends at the last sound (where the writer's parts end) when there is one.
    const LONGLONG last = music.GetLastSound();
    for (int part = 1; part <= count; ++part) {
        // Only an explicit NO makes a plain part; a part without this key is read as a loop.
        const auto loopText = lookup(L"LOOP PART " + Decimal(part));
        if (loopText && *loopText == L"NO")
            continue;
        const auto start = partStart(part);
        if (!start)
            continue;  // no position for this part
        // A part ends where the next one starts. The last part, or one whose successor has no
        // position, ends at the last sound if that lies behind its start, and otherwise at the
        // track length.
        std::optional<LONGLONG> end = part < count ? partStart(part + 1) : std::nullopt;
        if (!end)
            end = last > *start ? last : static_cast<LONGLONG>(m_trackLength);
        // The start serves as the key, so of two parts with the same start the first one stays.
        m_loops.emplace(*start, LoopRegion{*start, *start, *end});
    }
}

// Only fills gaps: a value from the document wins over the tags of the music file, and the tempo
// is detected only when it is still 0.
void CComposition::Finish(CMusicFile& music) {
    if (m_authorName.empty())
        music.GetArtist(&m_authorName);
    if (m_title.empty())
        music.GetTitle(&m_title);
    if (m_albumName.empty())
        music.GetAlbum(&m_albumName);
    if (m_bpm == 0)
        m_bpm = music.DetectBpm();
}
