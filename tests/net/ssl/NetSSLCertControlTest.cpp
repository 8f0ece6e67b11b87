#include "net/ssl/NetSSLCertControl.h"

#include "common/FileAccess.h"
#include "net/sockets/OpenSSLHandles.h"
#include "net/ssl/NetSSLCertCreate.h"
#include "platform/Files.h"
#include "tests/peers/CountedAsking.h"
#include "tests/peers/FileRights.h"
#include "tests/peers/MovedClocks.h"
#include "tests/peers/TLSFiles.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kqlib;
using namespace kqlib::test;

constexpr SLONG8 DAY_MS = 86400000;
constexpr int PROMPTED = 99;

std::vector<int> Codes(const Messages& messages)
{
    std::vector<int> codes;
    for (ULONG i = 0; i < messages.GetMessageCount(); ++i)
        codes.push_back(messages.Get(i));
    return codes;
}

/// A pass phrase that must never be asked for.
int Prompted(char*, int, int, void*)
{
    ADD_FAILURE() << "a pass phrase was asked for";
    return PROMPTED;
}

template <class HANDLE, class READ> HANDLE ReadPem(const FilePath& path, READ read)
{
    const BIOHandle bio(BIO_new_file(path.c_str(), "r"));
    return HANDLE(bio ? read(bio.get(), nullptr, Prompted, nullptr) : nullptr);
}

CertificateHandle ReadCertificate(const FilePath& path)
{
    return ReadPem<CertificateHandle>(path, PEM_read_bio_X509);
}

RequestHandle ReadRequest(const FilePath& path)
{
    return ReadPem<RequestHandle>(path, PEM_read_bio_X509_REQ);
}

KeyHandle ReadKey(const FilePath& path)
{
    return ReadPem<KeyHandle>(path, PEM_read_bio_PrivateKey);
}

/// Kind and text of each entry, in order.
using ENTRIES = std::vector<std::pair<std::string, std::string>>;

ENTRIES Entries(const X509_NAME* name)
{
    ENTRIES entries;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* const entry = X509_NAME_get_entry(name, i);
        const ASN1_STRING* const text = X509_NAME_ENTRY_get_data(entry);
        entries.emplace_back(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry))),
                             std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                         static_cast<std::size_t>(ASN1_STRING_length(text))));
    }
    return entries;
}

/// Seconds from 1970 of a time in a certificate.
std::time_t ToSeconds(const ASN1_TIME* time)
{
    std::time_t zero = 0;
    const std::unique_ptr<ASN1_TIME, OpenSSLFree<ASN1_TIME_free>> epoch(ASN1_TIME_set(nullptr, zero));
    int days = 0;
    int seconds = 0;
    EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, epoch.get(), time), 1);
    return std::time_t{days} * 86400 + seconds;
}

NetSSLCertCreate MakeCreate()
{
    NetSSLCertCreate create;
    create.SetName("goes nowhere");
    create.SetCommonName("ftp.example.org");
    create.SetUnit("Unit");
    create.SetOrganization("Organization");
    create.SetEmail("someone@example.org");
    create.SetCity("City");
    create.SetState("State");
    create.SetCountry("DE");
    return create;
}

/// A folder for the files to make, a pair that exists, and the certain end of every operation: no error left behind.
class NetSSLCertControlTest : public testing::Test
{
protected:
    ~NetSSLCertControlTest() override
    {
        EXPECT_EQ(ERR_peek_error(), 0U) << "errors are left in the queue";
        EXPECT_EQ(CountedAsking::sGetCount(), 0) << "a pass phrase was asked for";
    }

    FilePath In(const std::string& name) const { return FilePath((m_folder / name).string().c_str()); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_folder / name); }
    /// What cannot be written: it is a folder.
    FilePath Unwritable() const
    {
        std::filesystem::create_directory(m_folder / "folder");
        return In("folder");
    }
    std::vector<int> Make(const NetSSLCertCreate& create)
    {
        Messages messages;
        const bool made =
            m_control.MakeCertificateAndSigningRequest(create, m_cert, m_request, m_pair.GetKey(), messages);
        EXPECT_EQ(made, messages.GetMessageCount() == 0);
        return Codes(messages);
    }
    std::vector<int> Import(const FilePath& sourceCert, const FilePath& sourceKey)
    {
        Messages messages;
        const bool imported = m_control.ImportKeyAndCertificate(sourceCert, sourceKey, m_cert, m_key, messages);
        EXPECT_EQ(imported, messages.GetMessageCount() == 0);
        return Codes(messages);
    }
    /// An import that is refused and writes nothing.
    void ExpectRefused(const FilePath& sourceCert, const FilePath& sourceKey, int code)
    {
        EXPECT_EQ(Import(sourceCert, sourceKey), std::vector<int>{code});
        Messages messages;
        EXPECT_FALSE(m_control.CheckKeyAndCertificate(sourceCert, sourceKey, messages));
        EXPECT_EQ(Codes(messages), std::vector<int>{code});
        EXPECT_FALSE(Exists("made.crt"));
        EXPECT_FALSE(Exists("made.key"));
    }
    std::vector<int> MakeKey(const FilePath& path, unsigned long bits)
    {
        Messages messages;
        const bool made = m_control.MakePrivateKey(path, bits, messages);
        EXPECT_EQ(made, messages.GetMessageCount() == 0);
        return Codes(messages);
    }
    FilePath WriteKey(const std::string& name, EVP_PKEY* key) const
    {
        const BIOHandle bio(BIO_new_file(In(name).c_str(), "w"));
        EXPECT_EQ(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), 1);
        return In(name);
    }

    const CountedAsking m_asking;
    const NetSSLCertControl m_control;
    const TempFolder m_folder;
    const TLSFiles& m_pair = TLSFiles::sGet();
    FilePath m_cert = In("made.crt");
    FilePath m_request = In("made.csr");
    FilePath m_key = In("made.key");
};

// --- MakePrivateKey

TEST_F(NetSSLCertControlTest, MakePrivateKey_2048Bits_UnencryptedTraditionalAndReadable)
{
    EXPECT_EQ(MakeKey(m_key, 2048), std::vector<int>{});
    const std::string text = m_pair.ReadFile(m_key);
    EXPECT_TRUE(text.starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_EQ(text.find("DEK-Info"), std::string::npos);
    const KeyHandle key = ReadKey(m_key);
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
    BIGNUM* exponent = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), "e", &exponent), 1);
    EXPECT_EQ(BN_get_word(exponent), 65537U);
    BN_free(exponent);
}

TEST_F(NetSSLCertControlTest, MakePrivateKey_OtherSizes_AsAsked)
{
    for (const int bits : {512, 1024}) {
        EXPECT_EQ(MakeKey(m_key, static_cast<unsigned long>(bits)), std::vector<int>{});
        const KeyHandle key = ReadKey(m_key);
        ASSERT_TRUE(key);
        EXPECT_EQ(EVP_PKEY_get_bits(key.get()), bits);
    }
}

TEST_F(NetSSLCertControlTest, MakePrivateKey_BitsTooFewOrTooMany_60AndEmptyFileStays)
{
    for (const unsigned long bits : {0UL, 1UL, 511UL, 0x80000000UL, 0xFFFFFFFFUL}) {
        EXPECT_EQ(MakeKey(m_key, bits), std::vector<int>{60}) << bits;
        EXPECT_TRUE(Exists("made.key"));
        EXPECT_TRUE(m_pair.ReadFile(m_key).empty());
    }
}

TEST_F(NetSSLCertControlTest, MakePrivateKey_PathCannotBeOpened_60)
{
    EXPECT_EQ(MakeKey(Unwritable(), 1024), std::vector<int>{60});
    EXPECT_EQ(MakeKey(In("no/such/folder.key"), 1024), std::vector<int>{60});
    EXPECT_EQ(MakeKey(FilePath(""), 1024), std::vector<int>{60});
}

TEST_F(NetSSLCertControlTest, MakePrivateKey_LongerFileInPlace_Replaced)
{
    const FilePath old = m_pair.MakeFile("old.key", std::string(100000, 'x'));
    EXPECT_EQ(MakeKey(old, 1024), std::vector<int>{});
    EXPECT_EQ(m_pair.ReadFile(old).find('x' + std::string("xxxx")), std::string::npos);
    EXPECT_TRUE(ReadKey(old));
    EXPECT_TRUE(FileAccess::sDelete(old));
}

TEST_F(NetSSLCertControlTest, MakePrivateKey_NewFile_OwnerOnly)
{
    EXPECT_EQ(MakeKey(m_key, 1024), std::vector<int>{});
    ExpectOwnerOnly(m_folder / "made.key");
}

TEST_F(NetSSLCertControlTest, MakePrivateKey_FileThatOthersMayRead_OwnerOnlyAfterwards)
{
    std::filesystem::copy_file(std::filesystem::path(m_pair.MakeFile("old.key", "old").c_str()), m_folder / "made.key");
    std::filesystem::permissions(m_folder / "made.key", std::filesystem::perms::all);
    EXPECT_EQ(MakeKey(m_key, 1024), std::vector<int>{});
    EXPECT_TRUE(ReadKey(m_key));
    ExpectOwnerOnly(m_folder / "made.key");
}

TEST_F(NetSSLCertControlTest, Import_OverAFileThatOthersMayRead_OwnerOnlyAfterwards)
{
    std::filesystem::copy_file(std::filesystem::path(m_pair.MakeFile("old.key", "old").c_str()), m_folder / "made.key");
    std::filesystem::permissions(m_folder / "made.key", std::filesystem::perms::all);
    EXPECT_EQ(Import(m_pair.GetCert(), m_pair.GetKey()), std::vector<int>{});
    EXPECT_TRUE(ReadKey(m_key));
    ExpectOwnerOnly(m_folder / "made.key");
}

TEST_F(NetSSLCertControlTest, MakePrivateKey_FullDevice_60)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "there is no device that is always full on this system";
    EXPECT_EQ(MakeKey(FilePath("/dev/full"), 1024), std::vector<int>{60});
}

// --- MakeCertificateAndSigningRequest

const ENTRIES SUBJECT{{"C", "DE"},
                      {"ST", "State"},
                      {"L", "City"},
                      {"emailAddress", "someone@example.org"},
                      {"O", "Organization"},
                      {"OU", "Unit"},
                      {"CN", "ftp.example.org"}};

TEST_F(NetSSLCertControlTest, Make_Certificate_SerialVersionSignatureAndSubjectKeptOnPurpose)
{
    ASSERT_EQ(Make(MakeCreate()), std::vector<int>{});
    const CertificateHandle cert = ReadCertificate(m_cert);
    ASSERT_TRUE(cert);
    EXPECT_EQ(X509_get_version(cert.get()), 2);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert.get())), 0);
    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha1WithRSAEncryption);
    EXPECT_EQ(X509_get_ext_count(cert.get()), 0);
    EXPECT_EQ(Entries(X509_get_subject_name(cert.get())), SUBJECT);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);
    EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1);
    EXPECT_EQ(X509_check_private_key(cert.get(), ReadKey(m_pair.GetKey()).get()), 1);
}

TEST_F(NetSSLCertControlTest, Make_Request_SubjectVersionAndSignature)
{
    ASSERT_EQ(Make(MakeCreate()), std::vector<int>{});
    EXPECT_TRUE(m_pair.ReadFile(m_request).starts_with("-----BEGIN CERTIFICATE REQUEST-----\n"));
    const RequestHandle request = ReadRequest(m_request);
    ASSERT_TRUE(request);
    EXPECT_EQ(X509_REQ_get_version(request.get()), 0);
    EXPECT_EQ(X509_REQ_get_signature_nid(request.get()), NID_sha1WithRSAEncryption);
    EXPECT_EQ(Entries(X509_REQ_get_subject_name(request.get())), SUBJECT);
    EXPECT_EQ(X509_REQ_verify(request.get(), X509_REQ_get0_pubkey(request.get())), 1);
    EXPECT_EQ(EVP_PKEY_eq(X509_REQ_get0_pubkey(request.get()), ReadKey(m_pair.GetKey()).get()), 1);
}

TEST_F(NetSSLCertControlTest, Make_Expiry_ValidToTheSecond)
{
    NetSSLCertCreate create = MakeCreate();
    const std::time_t before = std::time(nullptr);
    // Half a second on top, so that the whole seconds left are those asked for.
    create.SetExpire(TimePos(TimePos::sNow().GetMilliSeconds() + 10 * DAY_MS + 500));
    ASSERT_EQ(Make(create), std::vector<int>{});
    const std::time_t after = std::time(nullptr);
    const CertificateHandle cert = ReadCertificate(m_cert);
    const std::time_t from = ToSeconds(X509_get0_notBefore(cert.get()));
    const std::time_t until = ToSeconds(X509_get0_notAfter(cert.get()));
    EXPECT_GE(from, before);
    EXPECT_LE(from, after);
    // The second may change between the two.
    EXPECT_GE(until - from, 864000);
    EXPECT_LE(until - from, 864001);
}

TEST_F(NetSSLCertControlTest, Make_ExpiryInThePast_SameDistanceAheadKeptOnPurpose)
{
    NetSSLCertCreate create = MakeCreate();
    create.SetExpire(TimePos(TimePos::sNow().GetMilliSeconds() - 10 * DAY_MS));
    ASSERT_EQ(Make(create), std::vector<int>{});
    const CertificateHandle cert = ReadCertificate(m_cert);
    const std::time_t length = ToSeconds(X509_get0_notAfter(cert.get())) - ToSeconds(X509_get0_notBefore(cert.get()));
    EXPECT_GE(length, 864000);
    EXPECT_LE(length, 864060);
}

// 70 years ahead once became 1960.
TEST_F(NetSSLCertControlTest, Make_ExpiryMoreThan31BitsOfSecondsAway_61AndNoCertificate)
{
    // The last makes 2^32 seconds, which would be none in 32 bits. An expiry in the past counts by its distance.
    const MovedCalendar now(TimePos::sNow().GetMilliSeconds());
    for (const SLONG8 seconds : {SLONG8{0x80000000}, SLONG8{0xC0000000}, SLONG8{70} * 365 * 86400, -SLONG8{0x80000000},
                                 SLONG8{0x100000000} + 1000})
    {
        SCOPED_TRACE(seconds);
        NetSSLCertCreate create = MakeCreate();
        create.SetExpire(TimePos(TimePos::sNow().GetMilliSeconds() + seconds * 1000));
        EXPECT_EQ(Make(create), std::vector<int>{61});
        EXPECT_FALSE(Exists("made.crt"));
        EXPECT_TRUE(Exists("made.csr")) << "it is written before";
    }
}

TEST_F(NetSSLCertControlTest, Make_LastExpiryThatFits_ValidUntilThen)
{
    const MovedCalendar now(TimePos::sNow().GetMilliSeconds());
    NetSSLCertCreate create = MakeCreate();
    create.SetExpire(TimePos(TimePos::sNow().GetMilliSeconds() + SLONG8{0x7FFFFFFF} * 1000));
    ASSERT_EQ(Make(create), std::vector<int>{});
    const CertificateHandle cert = ReadCertificate(m_cert);
    int days = 0;
    int seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
    const SLONG8 length = SLONG8{days} * 86400 + seconds;
    EXPECT_GE(length, 0x7FFFFFFF);
    EXPECT_LE(length, SLONG8{0x7FFFFFFF} + 60) << "the two ends are counted one after the other";
}

TEST_F(NetSSLCertControlTest, Make_CityStateAndEmailOf150Characters_CutTo99KeptOnPurpose)
{
    NetSSLCertCreate create = MakeCreate();
    create.SetCity(String(std::string(150, 'c')));
    create.SetState(String(std::string(99, 's')));
    create.SetEmail(String(std::string(100, 'e')));
    ASSERT_EQ(Make(create), std::vector<int>{});
    const ENTRIES entries = Entries(X509_get_subject_name(ReadCertificate(m_cert).get()));
    ASSERT_EQ(entries.size(), 7U);
    EXPECT_EQ(entries[1].second, std::string(99, 's'));
    EXPECT_EQ(entries[2].second, std::string(99, 'c'));
    EXPECT_EQ(entries[3].second, std::string(99, 'e'));
    EXPECT_EQ(Entries(X509_REQ_get_subject_name(ReadRequest(m_request).get())), entries);
}

TEST_F(NetSSLCertControlTest, Make_NamesUpTo64Characters_62PastThat)
{
    for (const auto set :
         {&NetSSLCertCreate::SetCommonName, &NetSSLCertCreate::SetUnit, &NetSSLCertCreate::SetOrganization})
    {
        NetSSLCertCreate create = MakeCreate();
        (create.*set)(String(std::string(64, 'n')));
        EXPECT_EQ(Make(create), std::vector<int>{});
        for (const std::size_t length : {65U, 150U}) {
            (create.*set)(String(std::string(length, 'n')));
            EXPECT_EQ(Make(create), std::vector<int>{62}) << length;
        }
    }
}

TEST_F(NetSSLCertControlTest, Make_FieldThatTheLibraryRefuses_62AndNoFile)
{
    for (const auto set : {&NetSSLCertCreate::SetCountry, &NetSSLCertCreate::SetState, &NetSSLCertCreate::SetCity,
                           &NetSSLCertCreate::SetEmail, &NetSSLCertCreate::SetOrganization, &NetSSLCertCreate::SetUnit,
                           &NetSSLCertCreate::SetCommonName})
    {
        NetSSLCertCreate create = MakeCreate();
        (create.*set)("");
        EXPECT_EQ(Make(create), std::vector<int>{62});
    }
    for (const char* country : {"D", "DEU", "\xFC\xFC"}) {
        NetSSLCertCreate create = MakeCreate();
        create.SetCountry(country);
        EXPECT_EQ(Make(create), std::vector<int>{62}) << country;
    }
    EXPECT_FALSE(Exists("made.csr"));
    EXPECT_FALSE(Exists("made.crt"));
}

TEST_F(NetSSLCertControlTest, Make_KeyMissingOrNoKey_63AndNoFile)
{
    const FilePath encrypted[] = {m_pair.MakeEncryptedKey(TLSFiles::FORM::TRADITIONAL),
                                  m_pair.MakeEncryptedKey(TLSFiles::FORM::PKCS8)};
    for (const FilePath& key :
         {In("none.key"), m_pair.MakeFile("text.key", "no key\n"), m_pair.MakeFile("empty.key", ""), m_pair.GetCert(),
          Unwritable(), encrypted[0], encrypted[1]})
    {
        Messages messages;
        EXPECT_FALSE(m_control.MakeCertificateAndSigningRequest(MakeCreate(), m_cert, m_request, key, messages));
        EXPECT_EQ(Codes(messages), std::vector<int>{63}) << key.c_str();
    }
    EXPECT_FALSE(Exists("made.csr"));
    EXPECT_FALSE(Exists("made.crt"));
}

TEST_F(NetSSLCertControlTest, Make_RequestCannotBeWritten_62AndNoCertificate)
{
    m_request = Unwritable();
    EXPECT_EQ(Make(MakeCreate()), std::vector<int>{62});
    if (std::filesystem::exists("/dev/full")) {
        m_request = FilePath("/dev/full");
        EXPECT_EQ(Make(MakeCreate()), std::vector<int>{62});
    }
    EXPECT_FALSE(Exists("made.crt"));
}

TEST_F(NetSSLCertControlTest, Make_CertificateCannotBeWritten_61AndRequestLeftBehindKeptOnPurpose)
{
    m_cert = Unwritable();
    EXPECT_EQ(Make(MakeCreate()), std::vector<int>{61});
    EXPECT_TRUE(ReadRequest(m_request));
    if (std::filesystem::exists("/dev/full")) {
        m_cert = FilePath("/dev/full");
        EXPECT_EQ(Make(MakeCreate()), std::vector<int>{61});
    }
}

// --- CreateKeyCertificateAndSigningRequest

TEST_F(NetSSLCertControlTest, Create_AllThree_BelongTogether)
{
    NetSSLCertCreate create = MakeCreate();
    create.SetBits(1024);
    Messages messages;
    ASSERT_TRUE(m_control.CreateKeyCertificateAndSigningRequest(create, m_cert, m_request, m_key, messages));
    EXPECT_EQ(Codes(messages), std::vector<int>{});
    const KeyHandle key = ReadKey(m_key);
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);
    EXPECT_EQ(X509_check_private_key(ReadCertificate(m_cert).get(), key.get()), 1);
    EXPECT_EQ(X509_REQ_check_private_key(ReadRequest(m_request).get(), key.get()), 1);
}

TEST_F(NetSSLCertControlTest, Create_KeyFails_60AloneAndNothingElseMade)
{
    NetSSLCertCreate create = MakeCreate();
    create.SetBits(511);
    Messages messages;
    EXPECT_FALSE(m_control.CreateKeyCertificateAndSigningRequest(create, m_cert, m_request, m_key, messages));
    EXPECT_EQ(Codes(messages), std::vector<int>{60});
    EXPECT_FALSE(Exists("made.csr"));
    EXPECT_FALSE(Exists("made.crt"));
}

TEST_F(NetSSLCertControlTest, Create_MessagesOfTheCaller_Kept)
{
    NetSSLCertCreate create = MakeCreate();
    create.SetBits(1024);
    create.SetCommonName("");
    Messages messages;
    messages.AddMessage(7);
    EXPECT_FALSE(m_control.CreateKeyCertificateAndSigningRequest(create, m_cert, m_request, m_key, messages));
    EXPECT_EQ(Codes(messages), (std::vector<int>{7, 62}));
    EXPECT_TRUE(ReadKey(m_key)) << "what was written before the failure stays";
}

// --- ImportKeyAndCertificate

TEST_F(NetSSLCertControlTest, Import_MatchingPair_BothWrittenKeyAsPkcs8)
{
    EXPECT_EQ(Import(m_pair.GetCert(), m_pair.GetKey()), std::vector<int>{});
    EXPECT_EQ(m_pair.ReadFile(m_cert), m_pair.ReadFile(m_pair.GetCert()));
    EXPECT_TRUE(m_pair.ReadFile(m_key).starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_EQ(EVP_PKEY_eq(ReadKey(m_key).get(), ReadKey(m_pair.GetKey()).get()), 1);
}

TEST_F(NetSSLCertControlTest, Import_NewKeyFile_OwnerOnly)
{
    EXPECT_EQ(Import(m_pair.GetCert(), m_pair.GetKey()), std::vector<int>{});
    ExpectOwnerOnly(m_folder / "made.key");
}

TEST_F(NetSSLCertControlTest, Import_CurvePair_Imported)
{
    FilePath cert;
    FilePath key;
    m_pair.MakeCurvePair(cert, key);
    EXPECT_EQ(Import(cert, key), std::vector<int>{});
    EXPECT_EQ(X509_check_private_key(ReadCertificate(m_cert).get(), ReadKey(m_key).get()), 1);
}

TEST_F(NetSSLCertControlTest, Import_TextAroundThePair_IgnoredAndNotCopied)
{
    const FilePath cert = m_pair.MakeFile("around.crt", "words\r\n" + m_pair.ReadFile(m_pair.GetCert()) + "more\n");
    const FilePath key = m_pair.MakeFile("around.key", "words\r\n" + m_pair.ReadFile(m_pair.GetKey()) + "more");
    EXPECT_EQ(Import(cert, key), std::vector<int>{});
    EXPECT_EQ(m_pair.ReadFile(m_cert), m_pair.ReadFile(m_pair.GetCert()));
}

TEST_F(NetSSLCertControlTest, Import_KeyOfAnotherPair_70AndNothingWritten)
{
    ASSERT_EQ(MakeKey(In("other.key"), 2048), std::vector<int>{});
    ExpectRefused(m_pair.GetCert(), In("other.key"), 70);
    ASSERT_EQ(MakeKey(In("small.key"), 1024), std::vector<int>{});
    ExpectRefused(m_pair.GetCert(), In("small.key"), 70);
}

TEST_F(NetSSLCertControlTest, Import_RsaCertificateWithCurveKeyAndTheReverse_70)
{
    FilePath cert;
    FilePath key;
    m_pair.MakeCurvePair(cert, key);
    ExpectRefused(m_pair.GetCert(), key, 70);
    ExpectRefused(cert, m_pair.GetKey(), 70);
    ExpectRefused(cert, WriteKey("p384.key", KeyHandle(EVP_EC_gen("P-384")).get()), 70);
}

TEST_F(NetSSLCertControlTest, Import_KeyThatTlsCannotUse_67)
{
    const KeyHandle exchangeOnly(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    ExpectRefused(m_pair.GetCert(), WriteKey("x25519.key", exchangeOnly.get()), 67);
}

TEST_F(NetSSLCertControlTest, Import_CertificateTooWeakForTls_68)
{
    NetSSLCertCreate create = MakeCreate();
    create.SetBits(512);
    Messages messages;
    ASSERT_TRUE(m_control.CreateKeyCertificateAndSigningRequest(create, In("weak.crt"), In("weak.csr"), In("weak.key"),
                                                                messages));
    ExpectRefused(In("weak.crt"), In("weak.key"), 68);
}

TEST_F(NetSSLCertControlTest, Import_DekInfoLine_64AndNothingWritten)
{
    ExpectRefused(m_pair.GetCert(), m_pair.MakeEncryptedKey(TLSFiles::FORM::TRADITIONAL), 64);
    // Anywhere in a line, in any case, in a file that holds a fine key besides.
    const std::string key = m_pair.ReadFile(m_pair.GetKey());
    ExpectRefused(m_pair.GetCert(), m_pair.MakeFile("marked.key", key + "a comment on dek-INFO: lines"), 64);
    ExpectRefused(m_pair.GetCert(), m_pair.MakeFile("marked.key", "\r\n  DEK-Info:\r\n" + key), 64);
    EXPECT_EQ(Import(m_pair.GetCert(), m_pair.MakeFile("unmarked.key", "DEK-Info\nDEK Info:\n" + key)),
              std::vector<int>{});
}

TEST_F(NetSSLCertControlTest, Import_Pkcs8Encrypted_63AndNoPassPhraseAskedFor)
{
    ExpectRefused(m_pair.GetCert(), m_pair.MakeEncryptedKey(TLSFiles::FORM::PKCS8), 63);
}

TEST_F(NetSSLCertControlTest, Import_CertificateMissingOrDamaged_65)
{
    const std::string good = m_pair.ReadFile(m_pair.GetCert());
    ExpectRefused(In("none.crt"), m_pair.GetKey(), 65);
    ExpectRefused(m_pair.MakeEncryptedCert(), m_pair.GetKey(), 65);
    ExpectRefused(Unwritable(), m_pair.GetKey(), 65);
    ExpectRefused(m_pair.MakeFile("bad.crt", ""), m_pair.GetKey(), 65);
    ExpectRefused(m_pair.GetKey(), m_pair.GetKey(), 65);
    ExpectRefused(m_pair.MakeFile("bad.crt", good.substr(0, good.size() / 2)), m_pair.GetKey(), 65);
    std::string changed = good;
    changed[40] = '!';
    ExpectRefused(m_pair.MakeFile("bad.crt", changed), m_pair.GetKey(), 65);
}

TEST_F(NetSSLCertControlTest, Import_BothWrong_CertificateIsReadFirst)
{
    ExpectRefused(In("none.crt"), In("none.key"), 65);
    ExpectRefused(In("none.crt"), m_pair.MakeEncryptedKey(TLSFiles::FORM::TRADITIONAL), 65);
}

TEST_F(NetSSLCertControlTest, Import_KeyMissingOrDamaged_63)
{
    const std::string good = m_pair.ReadFile(m_pair.GetKey());
    ExpectRefused(m_pair.GetCert(), In("none.key"), 63);
    ExpectRefused(m_pair.GetCert(), Unwritable(), 63);
    ExpectRefused(m_pair.GetCert(), m_pair.MakeFile("bad.key", ""), 63);
    ExpectRefused(m_pair.GetCert(), m_pair.GetCert(), 63);
    ExpectRefused(m_pair.GetCert(), m_pair.MakeFile("bad.key", good.substr(0, good.size() / 2)), 63);
    std::string changed = good;
    changed[40] = '!';
    ExpectRefused(m_pair.GetCert(), m_pair.MakeFile("bad.key", changed), 63);
}

TEST_F(NetSSLCertControlTest, Import_CertificateCannotBeWritten_61AndNoKey)
{
    m_cert = Unwritable();
    EXPECT_EQ(Import(m_pair.GetCert(), m_pair.GetKey()), std::vector<int>{61});
    EXPECT_FALSE(Exists("made.key"));
    if (std::filesystem::exists("/dev/full")) {
        m_cert = FilePath("/dev/full");
        EXPECT_EQ(Import(m_pair.GetCert(), m_pair.GetKey()), std::vector<int>{61});
        EXPECT_FALSE(Exists("made.key"));
    }
}

TEST_F(NetSSLCertControlTest, Import_KeyCannotBeWritten_60AndNoCertificate)
{
    m_key = Unwritable();
    EXPECT_EQ(Import(m_pair.GetCert(), m_pair.GetKey()), std::vector<int>{60});
    EXPECT_FALSE(Exists("made.crt"));
    if (std::filesystem::exists("/dev/full")) {
        m_key = FilePath("/dev/full");
        EXPECT_EQ(Import(m_pair.GetCert(), m_pair.GetKey()), std::vector<int>{60});
        EXPECT_FALSE(Exists("made.crt"));
    }
}

TEST_F(NetSSLCertControlTest, Check_MatchingPair_TrueAndNothingWritten)
{
    Messages messages;
    EXPECT_TRUE(m_control.CheckKeyAndCertificate(m_pair.GetCert(), m_pair.GetKey(), messages));
    EXPECT_EQ(Codes(messages), std::vector<int>{});
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.GetPath()));
}

// --- paths

/// A name below the folder, in a folder of its own, that makes the whole path that long.
std::string NameForPathOf(const std::filesystem::path& folder, std::size_t length)
{
    const std::string below(100, 'f');
    std::filesystem::create_directory(folder / below);
    return below + "/" + std::string(length - (folder / below).string().size() - 1, 'p');
}

TEST_F(NetSSLCertControlTest, MakePrivateKey_PathOver260Bytes_CutKeptOnPurpose)
{
    if (platform::PathSeparator() != '/')
        GTEST_SKIP() << "paths of 260 bytes are too long for this system";
    for (const std::size_t length : {260U, 261U, 280U}) {
        const std::string name = NameForPathOf(m_folder.GetPath(), length);
        EXPECT_EQ(MakeKey(In(name), 512), std::vector<int>{});
        const std::string cut = NameForPathOf(m_folder.GetPath(), 260);
        EXPECT_TRUE(ReadKey(In(cut))) << length;
        EXPECT_EQ(Exists(name), length == 260) << length;
        EXPECT_TRUE(FileAccess::sDelete(In(cut)));
    }
}

TEST_F(NetSSLCertControlTest, Import_KeyCannotBeWrittenAndLongCertificatePath_NoCertificateLeft)
{
    if (platform::PathSeparator() != '/')
        GTEST_SKIP() << "paths of 260 bytes are too long for this system";
    m_cert = In(NameForPathOf(m_folder.GetPath(), 270));
    m_key = Unwritable();
    EXPECT_EQ(Import(m_pair.GetCert(), m_pair.GetKey()), std::vector<int>{60});
    EXPECT_FALSE(Exists(NameForPathOf(m_folder.GetPath(), 260)));
}

// --- the rest

TEST(NetSSLCertControl, Extensions_Constants)
{
    EXPECT_STREQ(NetSSLCertControl::sExtCertificate().c_str(), ".crt");
    EXPECT_STREQ(NetSSLCertControl::sExtPrivateKey().c_str(), ".key");
    EXPECT_STREQ(NetSSLCertControl::sExtSigningRequest().c_str(), ".csr");
}

} // namespace
