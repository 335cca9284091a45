/*
 * Generates reproducible sample case content from a seed: profiles, account numbers, texts,
 * addresses, media URLs, file names and filler media bytes. TCaseRandom steps a 64-bit state.
 * MixSeed folds a seed and two numbers into a fresh starting state, so each profile or media blob
 * gets its own stream that does not depend on what was generated before it. The Pick-based helpers
 * instead draw from a generator the caller passes in, so their results depend on how many draws
 * that caller made earlier. The fixed tables mix accented letters, emoji, quotes, apostrophes,
 * ampersands and HTML tags.
 */
#include "tools/case_content.h"

#include <cstdio>

#include "common/text_helpers.h"

namespace kvr {

// The state advances by a fixed odd step modulo 2^64, so it passes every 64-bit value before
// repeating. The two xor-shift-multiply rounds then spread each state over all output bits.
uint64_t TCaseRandom::Next() {
  uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The same seed, `a` and `b` always give the same value. `a` and `b` are multiplied by odd
// constants before the xor, so small indexes change many bits.
uint64_t MixSeed(uint64_t seed, uint64_t a, uint64_t b) {
  TCaseRandom random(seed ^ (a * 0xD6E8FEB86659FD93ull) ^ (b * 0xA0761D6478BD642Full));
  return random.Next();
}

// Each step is invertible modulo 2^32, being either an xor with a right shift of itself or a
// product with an odd constant; this is what makes the whole function a bijection. Scramble32(0)
// is 0.
uint32_t Scramble32(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7FEB352Du;
  value ^= value >> 15;
  value *= 0x846CA68Bu;
  value ^= value >> 16;
  return value;
}

namespace {

struct TName {
  const char* display;
  const char* ascii;
};

constexpr TName FirstNames[] = {
    {"Jürgen", "juergen"}, {"Müge", "muege"},    {"Zoë", "zoe"},       {"Łukasz", "lukasz"},
    {"Renée", "renee"},    {"Søren", "soeren"},  {"André", "andre"},   {"Björn", "bjoern"},
    {"Ayşe", "ayse"},      {"Frédéric", "fred"}, {"Anna", "anna"},     {"Max", "max"},
    {"Lea", "lea"},        {"Jonas", "jonas"},   {"Sophie", "sophie"}, {"Elias", "elias"},
    {"Mia", "mia"},        {"Noah", "noah"},     {"Hannah", "hannah"}, {"Özlem", "oezlem"},
    {"Seán", "sean"},      {"Chloé", "chloe"},   {"Jörg", "joerg"},    {"Małgorzata", "gosia"},
};

constexpr TName LastNames[] = {
    {"Müller", "mueller"},    {"Schröder", "schroeder"},  {"O'Connor", "oconnor"},
    {"Weiß", "weiss"},        {"Großmann", "grossmann"},  {"Çelik", "celik"},
    {"Nowak", "nowak"},       {"Dupont", "dupont"},       {"Jäger", "jaeger"},
    {"Öztürk", "oeztuerk"},   {"Fischer", "fischer"},     {"Becker", "becker"},
    {"Hoffmann", "hoffmann"}, {"Kovačević", "kovacevic"}, {"Andersson", "andersson"},
    {"Schäfer", "schaefer"},  {"Brügge", "bruegge"},      {"D'Angelo", "dangelo"},
};

constexpr const char* NameEmoji[] = {" 🌸", " ⚽", " 🐾", " ✨", " 🇩🇪"};

constexpr const char* PostingTexts[] = {
    "Schöne Grüße aus München! 🍺☀️",
    "Er sagte: \"Das war's\" – und ging.",
    "Straßenfest in Köln, 5 € Eintritt & Live-Musik 🎸",
    "It's O'Brien's birthday 🎂 — don't tell him!",
    "Ünal und Åsa treffen sich am Bahnhof 🚆 <b>heute</b>",
    "Preis: 12,50 € (50% Rabatt) – nur heute_only",
    "👀 Wer kennt diesen Mann? Bitte teilen!",
    "Naïve café, crème brûlée 😋 \\o/",
    "Treffen um 22:00 Uhr am \"alten\" Hafen. Kein Wort zu niemandem 🤫",
    "Neue Wohnung in der Schönhauser Allee 🏠🔑",
};

constexpr const char* PostingTitles[] = {
    "Neues Profilbild", "Urlaub 2017", "Unterwegs", "Timeline-Beitrag",         "Geteilter Beitrag",
    "Erinnerung 📅",     "Live-Video",  "Check-in",  "Fotos von \"Sommerfest\"",
};

constexpr const char* CommentTexts[] = {
    "Gefällt mir! 👍",          "Wo genau ist das? 🤔",
    "Haha, \"klassisch\" 😂",   "Stimmt nicht, das war in Düsseldorf.",
    "Can't believe it 😮",      "Grüße an alle ❤️",
    "Meld dich mal per PN …",  "100% dabei!",
    "Wer hat's fotografiert?",
};

constexpr const char* ChatTexts[] = {
    "Hallo! Bist du schon da?",     "Ja, warte am Eingang 🚪",
    "Bring bitte das Päckchen mit", "Ok 👌",
    "Wann genau? \"Morgen\"?",      "Lösch die Nachricht danach.",
    "Schick mir die Adresse 📍",     "Das Foto ist unscharf 😅",
    "Bis später, Grüße aus Zürich",
};

constexpr const char* Locations[] = {
    "Berlin, Deutschland", "München",        "Köln",           "Zürich, Schweiz",
    "Wien, Österreich",    "Hamburg-Altona", "Málaga, España", "Düsseldorf Hbf",
};

constexpr const char* Cities[] = {
    "Berlin", "München", "Köln", "Nürnberg", "Göttingen", "Lübeck", "Zürich", "Graz", "Kraków",
};

constexpr const char* Streets[] = {
    "Straße des 17. Juni 135", "Königsallee 1",   "Schloßstraße 42", "Maximilianstraße 17",
    "Am Römerberg 3",          "Güntzelstraße 8", "Ölmühlenweg 5",   "Ludwig-Erhard-Allee 2",
};

constexpr const char* Albums[] = {
    "Profilbilder",   "Timeline Photos", "Urlaub Ägypten 2017",
    "Mobile Uploads", "Handy-Uploads",   "Titelbilder",
};

constexpr const char* Sources[] = {
    "Freundesliste", "Follower-Liste",      "Kommentar auf Beitrag",
    "Reaktion",      "Manuell hinzugefügt", "Markierung in \"Fotos\"",
};

constexpr const char* MonthNames[] = {"Januar",    "Februar", "März",     "April",
                                      "Mai",       "Juni",    "Juli",     "August",
                                      "September", "Oktober", "November", "Dezember"};

std::string Digits(TCaseRandom& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random.Below(10));
  return digits;
}

}  // namespace

std::string HexText(uint64_t value, int digits) {
  char buffer[24];
  // Gives lower-case hex, zero-padded to at least `digits` places: HexText(255, 4) is "00ff". A
  // value needing more places is not cut.
  std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(value));
  return buffer;
}

std::string LocalMediaName(const std::string& account, const std::string& address,
                           const char* extension) {
  // The CRC32 of the address is written as unsigned decimal and the extension is appended as
  // given, so the same account and address always give the same name.
  return account + "_" + std::to_string(TextCRC32(address)) + extension;
}

std::string TCaseContent::ProfileBaseURL(const std::string& handle) const {
  // Network names are compared exactly; any other name, including an empty one, gets the last
  // address.
  if (FNetwork == "Twitter") return "https://twitter.com/" + handle;
  if (FNetwork == "Instagram") return "https://www.instagram.com/" + handle;
  if (FNetwork == "Telegram") return "https://t.me/" + handle;
  if (FNetwork == "VKontakte") return "https://vk.com/" + handle;
  if (FNetwork == "Youtube") return "https://www.youtube.com/@" + handle;
  if (FNetwork == "TikTok") return "https://www.tiktok.com/@" + handle;
  return "https://www.facebook.com/" + handle;
}

// Scramble32 is a bijection, so distinct indexes give distinct numbers.
std::string TCaseContent::Account(int index) const {
  // Only the low 32 bits of the seed are used. Adding 1000000000 to a value below 2^32 always
  // gives ten digits, so every account is 14 characters starting with "1000". Index 0 with those
  // seed bits all 0 gives "10001000000000".
  const uint32_t number = Scramble32(static_cast<uint32_t>(index) ^ static_cast<uint32_t>(FSeed));
  return "1000" + std::to_string(1000000000ull + number);
}

TSNUserData TCaseContent::Profile(int index) const {
  // A fresh generator per index makes the profile for an index the same on every call, in any
  // order. The draws below must keep their order, because moving or adding one changes every later
  // field of that profile.
  TCaseRandom random(MixSeed(FSeed, static_cast<uint64_t>(index), 0x50524F46));
  const TName& first = random.Pick(FirstNames);
  const TName& last = random.Pick(LastNames);
  const char separator = (FNetwork == "Facebook" || FNetwork == "FacebookBeta") ? '.' : '_';
  TSNUserData user;
  user.UserName = std::string(first.display) + " " + last.display;
  if (random.OneIn(8)) user.UserName += random.Pick(NameEmoji);
  // The index suffix keeps handles, and therefore picture file names, distinct when name pairs
  // repeat.
  user.UserID =
      std::string(first.ascii) + separator + last.ascii + separator + std::to_string(index);
  user.UserIDNumber = Account(index);
  // Now and then the address was not collected.
  if (!random.OneIn(11)) user.UserURL = ProfileBaseURL(user.UserID);
  // Index 5 or 28 gives type 1 and index 7 or 38 gives type 2; the mod-23 test wins when both
  // hold.
  user.ProfileType = index % 23 == 5 ? 1 : (index % 31 == 7 ? 2 : 0);
  if (random.OneIn(4)) user.phone = "+49 1" + Digits(random, 2) + " " + Digits(random, 7);
  // Only this network draws here, so for the same index the later draws, and with them the details
  // text, differ between networks.
  if (FNetwork == "Telegram") user.Accesshash = HexText(random.Next(), 16);
  // Every multiple of 13 gets a note, index 0 included.
  if (index % 13 == 0) user.Note = "Alias \"" + std::string(first.display) + "\" prüfen";
  if (random.OneIn(3))
    user.ProfileDetails = "Lebt in " + std::string(random.Pick(Cities)) + " · Arbeitet bei " +
                          last.display + " & Söhne";
  return user;
}

TDateTime TCaseContent::RandomTime(TCaseRandom& random) {
  constexpr int64_t from = 1451606400;  // 2016-01-01
  constexpr int64_t to = 1704067199;    // 2023-12-31 23:59:59
  // The offset is taken modulo the span, so the upper bound itself is never produced.
  return UnixToDateTime(from + static_cast<int64_t>(random.Next() % (to - from)));
}

std::string TCaseContent::WrittenDate(TDateTime value) {
  const TDateParts parts = DecodeDateTime(value);
  char time[8];
  // The modulos keep the time at five characters, which with the terminator fits the 8-byte
  // buffer.
  std::snprintf(time, sizeof time, "%02d:%02d", parts.hour % 24, parts.minute % 60);
  // (month + 11) % 12 maps month 1..12 to index 0..11. Day 5 of month 3 at 7:04 gives "5. ", then
  // the third name, the year and " um 07:04".
  return std::to_string(parts.day) + ". " + MonthNames[(parts.month + 11) % 12] + " " +
         std::to_string(parts.year) + " um " + time;
}

std::string TCaseContent::PostingText(TCaseRandom& random) { return random.Pick(PostingTexts); }
std::string TCaseContent::PostingTitle(TCaseRandom& random) { return random.Pick(PostingTitles); }
std::string TCaseContent::CommentText(TCaseRandom& random) { return random.Pick(CommentTexts); }
std::string TCaseContent::ChatText(TCaseRandom& random) { return random.Pick(ChatTexts); }
std::string TCaseContent::Location(TCaseRandom& random) { return random.Pick(Locations); }
std::string TCaseContent::City(TCaseRandom& random) { return random.Pick(Cities); }
std::string TCaseContent::AlbumName(TCaseRandom& random) { return random.Pick(Albums); }
std::string TCaseContent::ConnectionSource(TCaseRandom& random) { return random.Pick(Sources); }

std::string TCaseContent::Address(TCaseRandom& random) {
  return std::string(random.Pick(Streets)) + ", " + std::to_string(10000 + random.Below(89999)) +
         " " + random.Pick(Cities);
}

std::string TCaseContent::ImageURL(TCaseRandom& random, bool htmlEscaped) {
  // With htmlEscaped the query separators become "&amp;". The draws are the same either way, so
  // both forms from one generator state differ only in their separators.
  const std::string amp = htmlEscaped ? "&amp;" : "&";
  return "https://scontent-fra5-" + std::to_string(1 + random.Below(2)) +
         ".xx.fbcdn.example/v/t1." + std::to_string(random.Below(30)) + "-9/" +
         std::to_string(random.Next() % 100000000000ull) +
         "_n.jpg?_nc_cat=" + std::to_string(random.Below(120)) + amp + "_nc_ht=scontent" + amp +
         "oh=" + HexText(random.Next(), 16) + amp + "oe=" + HexText(random.Below(0xFFFFFF), 8);
}

std::string TCaseContent::VideoURL(TCaseRandom& random) {
  return "https://video-fra5-1.xx.fbcdn.example/v/t42.9040-2/" +
         std::to_string(random.Next() % 100000000000ull) +
         "_n.mp4?efg=" + HexText(random.Next(), 12);
}

// Works byte by byte, so UTF-8 sequences, whose bytes are all 0x80 or above, pass through
// unchanged. Only these four characters are replaced: "a<b" becomes "a&lt;b".
std::string TCaseContent::HtmlEscape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string MediaBytes(const std::string& name, size_t size, uint64_t seed) {
  static const std::string jpegHead(
      "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  static const std::string mp4Head(
      "\x00\x00\x00\x18"
      "ftypmp42\x00\x00\x00\x00mp42isom",
      24);
  // Only a name longer than four bytes that ends in lower-case ".mp4" counts as video; every other
  // name gets the image header.
  const bool isVideo = name.size() > 4 && name.compare(name.size() - 4, 4, ".mp4") == 0;
  std::string bytes = isVideo ? mp4Head : jpegHead;
  // The seed, the name's CRC32 and its length fix the filler, so the same name, size and seed
  // always give the same bytes.
  TCaseRandom random(MixSeed(seed, TextCRC32(name), name.size()));
  const size_t tail = isVideo ? 0 : 2;  // a JPEG ends with its end marker
  while (bytes.size() + tail < size) bytes += static_cast<char>(random.Next() & 0xFF);
  if (!isVideo) bytes += "\xFF\xD9";
  return bytes;
}

}  // namespace kvr
