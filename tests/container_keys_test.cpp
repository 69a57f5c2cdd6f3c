// Known answers for the container's key material, computed independently
// (BLAKE3 by b3sum, HKDF and ChaCha20-Poly1305 by Python's cryptography with
// HChaCha20 written out, checked against the published HChaCha20 vector).
#include <gtest/gtest.h>

#include <string>

#include "quorvex/blake3_block.h"
#include "quorvex/key_hierarchy.h"
#include "quorvex/recovery_key.h"

namespace orvane::quorvex {
namespace {

// Each byte becomes two lowercase hex digits, high nibble first. The cast to unsigned char keeps a
// negative char from indexing outside the digit table.
std::string hex(const auto& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    auto v = static_cast<unsigned char>(b);
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> counting(std::uint8_t from) {
  std::array<std::uint8_t, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = static_cast<std::uint8_t>(from + i);
  return a;
}

// key_from(0) holds bytes 00 to 1f; key_from(0x40) holds 40 to 5f.
SecretKey key_from(std::uint8_t from) {
  SecretKey k;
  k.bytes = counting<32>(from);
  return k;
}

TEST(ContainerKeys, Blake3OfOneBlockMatchesB3sum) {
  struct Case {
    std::string message;
    const char* hash;
  };
  const Case cases[] = {
      {"", "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {std::string(52, '0'), "7cf01e895628826b32282c7971acb845622be31cfcdab0361c88ce9f0ea4647a"},
  };
  // Both messages, the empty one and the one of 52 bytes, fit in a single 64-byte BLAKE3 block.
  for (const auto& c : cases) EXPECT_EQ(hex(blake3_one_block(c.message)), c.hash);
}

TEST(ContainerKeys, RecoveryKeyTextAndChecksum) {
  struct Case {
    SecretKey key;
    const char* text;
  };
  SecretKey ones;
  ones.bytes.fill(0xff);
  const Case cases[] = {
      {key_from(0), "000G40R40M30E209185GR38E1W8124GK2GAHC5RR34D1P70X3RFG2V9MWNJQ"},
      {ones, "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZGEY9PMAT9"},
  };
  for (const auto& c : cases) {
    std::string text = recovery_key::to_text(c.key);
    EXPECT_EQ(text, c.text);
    // The first 52 symbols carry the key and the last 8 are a checksum computed from those 52
    // alone.
    EXPECT_EQ(recovery_key::checksum(text.substr(0, 52)), text.substr(52));
    auto back = recovery_key::parse(text);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(back->bytes, c.key.bytes);
    // The last data symbol holds one bit: 0 or G.
    EXPECT_TRUE(text[51] == '0' || text[51] == 'G');
  }
  // The symbols are grouped by four and joined by hyphens: 60 symbols become 15 groups and 74
  // characters.
  EXPECT_EQ(
      recovery_key::display_text("000G40R40M30E209185GR38E1W8124GK2GAHC5RR34D1P70X3RFG2V9MWNJQ"),
      "000G-40R4-0M30-E209-185G-R38E-1W81-24GK-2GAH-C5RR-34D1-P70X-3RFG-2V9M-WNJQ");
}

TEST(ContainerKeys, RecoveryKeyParsing) {
  const std::string raw = "000G40R40M30E209185GR38E1W8124GK2GAHC5RR34D1P70X3RFG2V9MWNJQ";
  std::string lower;
  for (char c : raw) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string typo = raw;
  // Position 7 becomes a different symbol, so only the checksum can notice the change.
  typo[7] = typo[7] == '0' ? '1' : '0';
  std::string foreign = raw;  // a symbol outside the alphabet with its checksum made to match
  foreign[3] = 'U';
  foreign = foreign.substr(0, 52) + recovery_key::checksum(foreign.substr(0, 52));
  struct Case {
    std::string input;
    const char* error;  // nullptr: parses to the key
  };
  // Lowercase input and hyphens anywhere are accepted. Only a checksum mismatch on an otherwise
  // well-formed key is called a typo. Wrong length, a space, a symbol outside the alphabet and
  // empty input all give the generic failure.
  const Case cases[] = {
      {recovery_key::display_text(raw), nullptr},
      {lower, nullptr},
      {recovery_key::display_text(lower), nullptr},
      {"-" + raw.substr(0, 10) + "--" + raw.substr(10) + "-", nullptr},
      {typo, "Invalid Recovery Key: checksum mismatch (likely typo)"},
      {raw.substr(0, 59), "Invalid Recovery Key (decryption failed)"},
      {raw + "0", "Invalid Recovery Key (decryption failed)"},
      {raw.substr(0, 30) + " " + raw.substr(30), "Invalid Recovery Key (decryption failed)"},
      {foreign, "Invalid Recovery Key (decryption failed)"},
      {"", "Invalid Recovery Key (decryption failed)"},
  };
  for (const auto& c : cases) {
    auto key = recovery_key::parse(c.input);
    if (c.error) {
      ASSERT_FALSE(key) << c.input;
      EXPECT_EQ(key.error().display(), c.error) << c.input;
    } else {
      ASSERT_TRUE(key) << c.input << ": " << key.error().display();
      EXPECT_EQ(key->bytes, key_from(0).bytes);
    }
  }
}

// All inputs are counting bytes: recovery key 00..1f, salt a0..af, data key 40..5f, data-key nonce
// 60..77.
TEST(ContainerKeys, DerivationsWrapAndChunksMatchKnownAnswers) {
  const SecretKey recovery = key_from(0);
  const Salt salt = counting<16>(0xa0);
  const SecretKey data_key = key_from(0x40);
  const Nonce dek_nonce = counting<24>(0x60);

  SecretKey kek = derive_kek(recovery, salt);
  EXPECT_EQ(hex(kek.bytes), "dab6a4c2ce2f3db9af96ccaa3895f5290e055ca12fd4e736c9d2c47fdb3d8f7d");
  Nonce meta = derive_nonce_base(data_key, kMetadataNonceLabel);
  Nonce content = derive_nonce_base(data_key, kContentNonceLabel);
  EXPECT_EQ(hex(meta), "371e7063e0466395a683d303119f7d39f98d87e9b88601c9");
  EXPECT_EQ(hex(content), "9f928fadfdffa7e38ef6231e2003e51d67936b2151b623d7");

  // The wrapped key is 48 bytes in hex: the 32-byte key plus a 16-byte tag.
  auto wrapped = wrap_dek(kek, dek_nonce, data_key);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(hex(*wrapped),
            "cde8a549f1925b515722955d9086b1877db063af58fadf7eb5eb536e3e210b00c5acde596031984b784a9"
            "345ebf71c94");
  auto unwrapped = unwrap_dek(kek, dek_nonce, *wrapped);
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(unwrapped->bytes, data_key.bytes);
  // A key-encryption key from a different recovery key fails authentication and is reported as a
  // recovery-key error, not as corruption.
  auto wrong = unwrap_dek(derive_kek(key_from(1), salt), dek_nonce, *wrapped);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(), "Invalid Recovery Key (decryption failed)");

  ChunkStream meta_stream(data_key, meta);
  // Five bytes of plaintext plus the 16-byte tag give 21 bytes.
  auto m0 = meta_stream.seal("hello", true);
  ASSERT_TRUE(m0);
  EXPECT_EQ(hex(*m0), "ba3e1c7e0740b0afe2ce2d8cd68b808337d909e715");

  ChunkStream content_stream(data_key, content);
  // An empty piece seals to the tag alone, 16 bytes.
  auto c0 = content_stream.seal("", true);
  ASSERT_TRUE(c0);
  EXPECT_EQ(hex(*c0), "6e77ceb3969b16388ffa5b9b064b0726");
  // This is the second seal on this stream, so it uses the next counter value.
  auto c1 = content_stream.seal("hello", false);
  ASSERT_TRUE(c1);
  EXPECT_EQ(hex(*c1), "60963988728fda043c5de788d396c067b24da687f9");
}

TEST(ContainerKeys, OpeningChecksPlaceAndLastFlag) {
  const SecretKey data_key = key_from(0x40);
  const Nonce base = derive_nonce_base(data_key, kContentNonceLabel);
  ChunkStream writer(data_key, base);
  auto a = writer.seal("first", false);
  auto b = writer.seal("second", true);
  ASSERT_TRUE(a && b);
  struct Case {
    const char* name;
    std::string first, second;
    bool first_last, second_last;
    bool opens;
  };
  std::string flipped = *a;
  flipped[2] ^= 1;
  // Exchanged chunks, a moved last flag, a flipped byte and a chunk shorter than the 16-byte tag
  // must all fail. This shows that each chunk's position and last flag are bound into it.
  const Case cases[] = {
      {"in order", *a, *b, false, true, true},
      {"exchanged", *b, *a, false, true, false},
      {"last flag moved", *a, *b, true, false, false},
      {"byte flipped", flipped, *b, false, true, false},
      {"shorter than a tag", a->substr(0, 15), *b, false, true, false},
  };
  for (const auto& c : cases) {
    ChunkStream reader(data_key, base);
    auto first = reader.open(c.first, c.first_last, 136);
    // The second chunk is opened only if the first one opened. Otherwise second copies first's
    // error, which the error check below then reads.
    auto second = first ? reader.open(c.second, c.second_last, 200) : first;
    EXPECT_EQ(static_cast<bool>(first) && static_cast<bool>(second), c.opens) << c.name;
    if (!c.opens) {
      auto& error = !first ? first.error() : second.error();
      EXPECT_EQ(error.kind(), ContainerError::Kind::CorruptedAt) << c.name;
    }
  }
  // The two streams' first nonces differ though both counters are 0.
  EXPECT_NE(ChunkStream(data_key, derive_nonce_base(data_key, kMetadataNonceLabel)).next_nonce(),
            ChunkStream(data_key, base).next_nonce());
}

TEST(ContainerKeys, CounterNeverWraps) {
  const SecretKey data_key = key_from(0x40);
  ChunkStream stream(data_key, derive_nonce_base(data_key, kContentNonceLabel));
  // The counter is set to its largest 32-bit value. The seal at that value succeeds, and the next
  // one is refused even when marked last, instead of the counter wrapping to 0.
  stream.set_counter_for_test(4294967295u);
  auto last_allowed = stream.seal("x", false);
  ASSERT_TRUE(last_allowed);
  auto beyond = stream.seal("x", true);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().display(), "Maximum chunk count (2^32) exceeded");
}

}  // namespace
}  // namespace orvane::quorvex
