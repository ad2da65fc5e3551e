// Commands typed in method text and run for real over a data file: the
// arguments reach each command as its parameters (a command that once had
// no graph dropped them, or gave the bracketed argument as its value), and
// a comparison may be written as an operator or as a text.
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/TableContext.h"
#include "engine/core/Errors.h"
#include "engine/core/Values.h"
#include "engine/lang/tests/MethodTextFixture.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/plugins/SslLibrary.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

class CommandText : public RecordCommandTest {
protected:
    void SetUp() override {
        RecordCommandTest::SetUp();
        file_ = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file_, 0) << QZ_ENGINE_RESOURCE_FILE;
        TbxSetResFileFlipProc(file_, FlipEngineFileResource);
        LoadTextTables();
        ResetCommandNameIndex();
        ResetCommandSyntax();
    }
    void TearDown() override {
        ResetCommandSyntax();
        ResetCommandNameIndex();
        if (file_ > 0) TbxCloseResFile(file_);
        LoadTextTables();
        // The international record the text tables asked for.
        TbxResetInternationalSettings();
        RecordCommandTest::TearDown();
    }
    // Runs one line of method text in the test process; the error it
    // stopped with.
    int16_t RunText(const std::string& line) {
        int16_t error = 0;
        InProcess([&] {
            Handle code = TbxNewHandleClear(kNewCodeSize);
            error = RunLine(code, line);
            TbxDisposeHandle(code);
        });
        return error;
    }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    TempFolder folder;

private:
    int16_t file_ = -1;
};

TEST_F(CommandText, DocumentCommandsTakeTheirPaths) {
    std::string made = folder / "made";
    EXPECT_EQ(RunText("CreateFolder(\"" + made + "\")"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(RunText("vKind:=TestPathName(\"" + made + "\")"), 0);
    EXPECT_EQ(Number("vKind"), 0); // a folder
    EXPECT_EQ(RunText("vKind:=TestPathName(\"" + (folder / "nothing") + "\")"), 0);
    EXPECT_EQ(Number("vKind"), -43); // no such file
    // Without a graph the argument list used to stay unread: now refused.
    EXPECT_EQ(RunText("vKind:=CountTables(1)"), 24);
}

TEST_F(CommandText, StructureFunctionsTakeTheirNumbers) {
    EXPECT_EQ(RunText("vName:=GetTableName(2)"), 0);
    EXPECT_EQ(Text("vName"), "Customers");
    EXPECT_EQ(RunText("vName:=GetFieldName(1;3)"), 0);
    EXPECT_EQ(Text("vName"), "amount");
    EXPECT_EQ(RunText("vName:=GetTableName(3)"), 53); // no such table
    EXPECT_EQ(RunText("vName:=GetTableName(1;2)"), 24);
}

TEST_F(CommandText, CriteriaComparisonsAsOperatorOrText) {
    const int32_t r[] = {NewOrder(1, "a", 0), NewOrder(2, "b", 5), NewOrder(3, "c", 0), NewOrder(4, "d", 7)};
    const struct {
        std::string line;
        std::vector<int32_t> selected;
    } cases[] = {
        {"QueryByCriteria([Orders];[Orders]amount;=;0)", {r[0], r[2]}},
        {"QueryByCriteria([Orders];[Orders]amount;\"=\";0)", {r[0], r[2]}},
        {"QueryByCriteria([Orders];[Orders]amount;>;0)", {r[1], r[3]}},
        {"QueryByCriteria([Orders];[Orders]amount;\">\";0)", {r[1], r[3]}},
        {"QueryByCriteria([Orders];[Orders]amount;#;5)", {r[0], r[2], r[3]}},
        // A line kept for the next call, which runs both.
        {"QueryByCriteria([Orders];[Orders]amount;>=;5;*)", {r[0], r[2], r[3]}},
        {"QueryByCriteria([Orders];&;[Orders]id;<;4)", {r[1]}},
        {"QuerySelectionByCriteria([Orders];[Orders]id;<=;2)", {r[1]}},
    };
    RunText("SelectEveryRecord([Orders])");
    for (const auto& c : cases) {
        EXPECT_EQ(RunText(c.line), 0) << c.line;
        std::vector<int32_t> selection = Selection();
        std::sort(selection.begin(), selection.end());
        EXPECT_EQ(selection, c.selected) << c.line;
    }
}

TEST_F(CommandText, SetCommandsTakeATableAndAName) {
    NewOrder(1);
    NewOrder(2);
    ASSERT_EQ(RunText("SelectEveryRecord([Orders])"), 0);
    EXPECT_EQ(RunText("MakeSetFromSelection([Orders];\"All\")"), 0);
    EXPECT_EQ(RunText("vCount:=CountSetRecords(\"All\")"), 0);
    EXPECT_EQ(Number("vCount"), 2);
    EXPECT_EQ(RunText("MakeSetFromSelection([Orders];\"All\";1)"), 24);
}

// The key-pair, encryption, decryption and certificate-request commands
// over the SSL library the build makes. A failure reports message 113 and
// stops the method.
class SslCommandText : public CommandText {
protected:
    void SetUp() override {
        CommandText::SetUp();
        ASSERT_TRUE(LoadSslLibraryFrom(QZ_SSL_FOLDER));
    }
    void TearDown() override {
        UnloadSslLibrary();
        CommandText::TearDown();
    }
    std::string Bytes(const std::string& name) {
        TypedValue v = Variable(name);
        Handle h = interp::DataHandleOf(&v);
        if (v.type != kBlobValue || !h) return "<not a BLOB>";
        return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    }
    // The harness's store keeps what the variable held: its BLOB goes first.
    void SetBlob(const std::string& name, const std::string& bytes) {
        TypedValue old = Variable(name);
        if (old.type == kBlobValue && interp::DataHandleOf(&old)) TbxDisposeHandle(interp::DataHandleOf(&old));
        SetVariable(name, testvalues::Blob(bytes));
    }
    // OK as the next line of a method reads it.
    int32_t Ok() {
        EXPECT_EQ(RunText("vOk:=OK"), 0);
        return int32_t(Number("vOk"));
    }
    // The error a failing command stops the method with: message 113.
    static constexpr int16_t kSslFailure = 1;
};

TEST_F(SslCommandText, AKeyPairEncryptsAndDecryptsBackInBothForms) {
    ASSERT_EQ(RunText("GenerateSslKeyPair(vPriv;vPub;1024)"), 0);
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Bytes("vPriv").rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(Bytes("vPub").rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    ASSERT_EQ(RunText("GenerateSslKeyPair(vPriv2;vPub2;1024)"), 0);
    // A 1024-bit key: 128-byte blocks, each carrying at most 117 bytes.
    for (size_t length : {size_t(1), size_t(116), size_t(117), size_t(300)}) {
        std::string data(length, '\0');
        for (size_t i = 0; i < length; ++i) data[i] = char(i * 7 + 1);
        const size_t blocks = (length + 116) / 117;
        SCOPED_TRACE(length);

        SetBlob("vData", data);
        ASSERT_EQ(RunText("RunSslOperationA(vData;vPriv)"), 0);
        EXPECT_EQ(Ok(), 1);
        std::string sealed = Bytes("vData");
        EXPECT_EQ(sealed.substr(0, 3), std::string("\x01\x02\x00", 3));
        EXPECT_EQ(sealed.size(), 3 + blocks * 128);
        ASSERT_EQ(RunText("RunSslOperationB(vData;vPub)"), 0);
        EXPECT_EQ(Ok(), 1);
        EXPECT_EQ(Bytes("vData"), data);

        // Signed with the first key, then sealed for the second's holder:
        // the second step's room follows the first step's output.
        SetBlob("vData", data);
        ASSERT_EQ(RunText("RunSslOperationA(vData;vPriv;vPub2)"), 0);
        EXPECT_EQ(Ok(), 1);
        ASSERT_EQ(RunText("RunSslOperationB(vData;vPub;vPriv2)"), 0);
        EXPECT_EQ(Ok(), 1);
        EXPECT_EQ(Bytes("vData"), data);
    }
    // A header whose second byte is 1 is four bytes long.
    SetBlob("vData", "secret");
    ASSERT_EQ(RunText("RunSslOperationA(vData;vPriv)"), 0);
    std::string sealed = Bytes("vData");
    SetBlob("vData", std::string("\x01\x01\x00\x00", 4) + sealed.substr(3));
    ASSERT_EQ(RunText("RunSslOperationB(vData;vPub)"), 0);
    EXPECT_EQ(Bytes("vData"), "secret");
}

TEST_F(SslCommandText, WithoutALengthTheKeyIsLongEnoughToday) {
    ASSERT_EQ(RunText("GenerateSslKeyPair(vPriv;vPub)"), 0);
    EXPECT_EQ(Ok(), 1);
    const std::string pem = Bytes("vPriv");
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    EVP_PKEY_free(key);
}

TEST_F(SslCommandText, FailuresReportError113AndLeaveOkAtZero) {
    ASSERT_EQ(RunText("GenerateSslKeyPair(vPriv;vPub;1024)"), 0);
    const std::string original = "keep me";
    struct Case {
        const char* line;
        std::string data;
    } cases[] = {
        {"RunSslOperationA(vData;vPriv)", ""},              // an empty BLOB
        {"RunSslOperationA(vData;vPub)", original},         // a public key where a private one is needed
        {"RunSslOperationA(vData;vNothing)", original},     // no key at all
        {"RunSslOperationB(vData;vPub)", original},         // not sealed: no whole block
        {"GenerateSslKeyPair(vPriv;vPub;-5)", original},    // no such key length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetBlob("vData", c.data);
        SetBlob("vNothing", "");
        EXPECT_EQ(RunText(c.line), kSslFailure);
        EXPECT_EQ(Ok(), 0);
        EXPECT_EQ(Bytes("vData"), c.data);
    }
    // Without the library every one of the four says so.
    UnloadSslLibrary();
    EXPECT_FALSE(LoadSslLibraryFrom(QZ_SSL_FOLDER "/missing"));
    EXPECT_EQ(GetSslContext(), nullptr);
    EXPECT_EQ(RunText("GenerateSslKeyPair(vPriv;vPub;1024)"), kSslFailure);
    EXPECT_EQ(Ok(), 0);
}

// Damaged keys and sealed data, as a method may hand them over: each
// command either succeeds or refuses with the BLOB left as it was.
TEST_F(SslCommandText, DamagedKeysAndDataAreRefusedWithTheBlobUnchanged) {
    ASSERT_EQ(RunText("GenerateSslKeyPair(vPriv;vPub;1024)"), 0);
    const std::string priv = Bytes("vPriv"), pub = Bytes("vPub");
    SetBlob("vData", "some data");
    ASSERT_EQ(RunText("RunSslOperationA(vData;vPriv)"), 0);
    const std::string sealed = Bytes("vData");
    std::mt19937 random(7);
    auto damage = [&](std::string bytes) {
        for (int k = 0, n = 1 + int(random() % 4); k < n && !bytes.empty(); ++k) {
            const size_t at = random() % bytes.size();
            if (random() % 2) bytes[at] = char(bytes[at] ^ (1 << (random() % 8)));
            else bytes.resize(at);
        }
        return bytes;
    };
    for (int round = 0; round < 40; ++round) {
        const bool decrypt = round % 2;
        const std::string data = decrypt ? damage(sealed) : "plain text";
        SetBlob("vData", data);
        SetBlob("vKey", damage(decrypt ? pub : priv));
        const int16_t error = RunText(decrypt ? "RunSslOperationB(vData;vKey)" : "RunSslOperationA(vData;vKey)");
        SCOPED_TRACE(round);
        EXPECT_TRUE(error == 0 || error == kSslFailure) << error;
        if (error) {
            EXPECT_TRUE(Bytes("vData") == data);
        }
    }
}

TEST_F(SslCommandText, ACertificateRequestCarriesTheNamesAndItsSignature) {
    ASSERT_EQ(RunText("GenerateSslKeyPair(vPriv;vPub;1024)"), 0);
    ASSERT_EQ(RunText("DeclareLongArray(aCodes;2)"), 0);
    ASSERT_EQ(RunText("DeclareTextArray(aTexts;2)"), 0);
    ASSERT_EQ(RunText("aCodes{1}:=" + std::to_string(NID_commonName)), 0);
    ASSERT_EQ(RunText("aCodes{2}:=" + std::to_string(NID_organizationName)), 0);
    ASSERT_EQ(RunText("aTexts{1}:=\"shop.example\""), 0);
    ASSERT_EQ(RunText("aTexts{2}:=\"Example Shop\""), 0);
    ASSERT_EQ(RunText("SetSslNameEntries(vPriv;vRequest;aCodes;aTexts)"), 0);
    EXPECT_EQ(Ok(), 1);

    const std::string pem = Bytes("vRequest");
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509_REQ* request = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(request, nullptr) << pem;
    char name[128] = {};
    X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(request), NID_commonName, name, sizeof name);
    EXPECT_STREQ(name, "shop.example");
    X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(request), NID_organizationName, name, sizeof name);
    EXPECT_STREQ(name, "Example Shop");
    EVP_PKEY* key = X509_REQ_get_pubkey(request);
    EXPECT_EQ(X509_REQ_verify(request, key), 1);
    EVP_PKEY_free(key);
    X509_REQ_free(request);

    // No codes, no request.
    ASSERT_EQ(RunText("DeclareLongArray(aCodes;0)"), 0);
    EXPECT_EQ(RunText("SetSslNameEntries(vPriv;vRequest;aCodes;aTexts)"), kSslFailure);
    EXPECT_EQ(Ok(), 0);
}

TEST(SslEncryptionRoom, FollowsTheKeyAndTheLength) {
    struct Case {
        int32_t key, length, room;
    } cases[] = {
        {128, 0, 139}, {128, 116, 139}, {128, 117, 278}, {128, 233, 278}, {128, 234, 417},
        {256, 100, 267}, {256, 245, 534}, {11, 5, 0}, {128, -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SslEncryptionRoom(c.key, c.length), c.room) << c.key << " " << c.length;
}


// The structure's 'CERT' and 'PKEY' 485 take the place of the files beside
// it: a server socket accepts them as its credentials.
TEST_F(SslCommandText, CredentialsInTheStructureReplaceTheFiles) {
    // Servers refuse keys shorter than 2048 bits.
    ASSERT_EQ(RunText("GenerateSslKeyPair(vPriv;vPub;2048)"), 0);
    const std::string keyPem = Bytes("vPriv");
    SslLibraryInterface* ssl = GetSslContext();
    // Without resources and without files there is nothing to present.
    SslSocket* server = ssl->CreateSocket(0);
    SslCertificate* certificate = ssl->LoadServerCertificate();
    SslRsaKey* key = ssl->LoadServerKey();
    EXPECT_NE(server->table->UseCredentials(server, certificate, key), 0);
    ssl->DestroyCertificate(certificate);
    ssl->DestroyRsaKey(key);
    EXPECT_EQ(ssl->LoadCertificateFile(), nullptr);
    EXPECT_EQ(ssl->LoadKeyFile(), nullptr);

    // A certificate for that key, made here.
    BIO* bio = BIO_new_mem_buf(keyPem.data(), int(keyPem.size()));
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509* x509 = X509_new();
    X509_set_pubkey(x509, pkey);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    X509_NAME_add_entry_by_NID(X509_get_subject_name(x509), NID_commonName, MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("shop.example"), -1, -1, 0);
    X509_set_issuer_name(x509, X509_get_subject_name(x509));
    X509_gmtime_adj(X509_getm_notBefore(x509), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509), 60);
    X509_sign(x509, pkey, EVP_sha256());
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, x509);
    char* data = nullptr;
    const std::string certificatePem(data, size_t(BIO_get_mem_data(out, &data)));
    BIO_free(out);
    X509_free(x509);
    EVP_PKEY_free(pkey);

    auto store = [](FourCharCode type, const std::string& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        const int16_t result = WriteHandleResource(type, 485, h, 0);
        TbxDisposeHandle(h);
        return result;
    };
    // A structure whose resource file holds them.
    FSSpec location{};
    TbxPathToFSSpec((folder / "Base.QZB").c_str(), &location);
    FSSpec* saved = StructureFileLocation;
    StructureFileLocation = &location;
    TbxCreateResFile((folder / "Base.RSR").c_str());
    ASSERT_TRUE(OpenStructureResourceFile());
    ASSERT_EQ(store(MakeFourCharCode("CERT"), certificatePem), 0);
    ASSERT_EQ(store(MakeFourCharCode("PKEY"), keyPem), 0);
    certificate = ssl->LoadServerCertificate();
    key = ssl->LoadServerKey();
    EXPECT_EQ(server->table->UseCredentials(server, certificate, key), 0);
    ssl->DestroyCertificate(certificate);
    ssl->DestroyRsaKey(key);
    ssl->DestroySocket(server);
    ResetStructureResources();
    StructureFileLocation = saved;
}

// Columns of the selection go into arrays and back: the read takes the
// records' stored values without loading any of them, and arrays longer
// than the selection create the missing records, whose keys the index finds.
TEST_F(CommandText, SelectionColumnsMoveThroughArrays) {
    NewOrder(1, "a", 1.5);
    NewOrder(2, "b", 2.5);
    ASSERT_EQ(RunText("SelectEveryRecord([Orders])"), 0);
    int32_t changes = Context().currentRecordChangeCount;
    ASSERT_EQ(RunText("CopySelectionToArrays([Orders]id;aIds;[Orders]name;aNames;[Orders]amount;aAmounts)"), 0);
    EXPECT_EQ(Context().currentRecordChangeCount, changes) << "no record was loaded";
    const struct {
        std::string line;
        double number;
        std::string text;
    } reads[] = {{"vX:=aIds{2}", 2, ""}, {"vX:=aAmounts{2}", 2.5, ""}, {"vT:=aNames{1}", 0, "a"}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.line);
        ASSERT_EQ(RunText(r.line), 0);
        if (r.text.empty())
            EXPECT_EQ(Number(r.line.substr(0, 2)), r.number);
        else
            EXPECT_EQ(Text(r.line.substr(0, 2)), r.text);
    }

    for (const char* line : {"DeclareLongArray(aNew;4)", "DeclareTextArray(aNewNames;4)", "aNew{1}:=10", "aNew{2}:=20",
                             "aNew{3}:=30", "aNew{4}:=40", "aNewNames{3}:=\"c\"", "aNewNames{4}:=\"d\""})
        ASSERT_EQ(RunText(line), 0) << line;
    ASSERT_EQ(RunText("CopyArraysToSelection(aNew;[Orders]id;aNewNames;[Orders]name)"), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1, 2, 3}));
    ASSERT_EQ(RunText("CopySelectionToArrays([Orders]name;aBack;[Orders]id;aBackIds)"), 0);
    ASSERT_EQ(RunText("vT:=aBack{4}"), 0);
    EXPECT_EQ(Text("vT"), "d");
    ASSERT_EQ(RunText("vX:=aBackIds{1}"), 0);
    EXPECT_EQ(Number("vX"), 10);
    ASSERT_EQ(RunText("QueryByCriteria([Orders];[Orders]id;=;30)"), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2}));
}

} // namespace
