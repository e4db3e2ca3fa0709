#include "tests/support/appfactory.h"
#include "tests/support/databases.h"
#include "tests/support/environment.h"
#include "tests/support/functioncalls.h"

#include "keel/document/ado.h"
#include "keel/formula/formuladatabase.h"

#include <gtest/gtest.h>
#include <string>

namespace keel::test {
namespace {

TEST(DatabaseNames, AreToldApartByTheirFormAndShownWithoutTheirPassword) {
    using Kind = QDatabaseNameKind;
    struct Case {
        const char16_t* name;
        Kind kind;
        const char16_t* shown;
    };
    const Case cases[] = {
        {u"prices", Kind::File, u"prices"},
        {u"/data/DSN=x.mdb", Kind::File, u"/data/DSN=x.mdb"},
        {u"Database=x;Server=y", Kind::File, u"Database=x;Server=y"},
        {u"Driver={SQLite3};Database=/tmp/a.db", Kind::OdbcConnection,
         u"Driver={SQLite3};Database=/tmp/a.db"},
        {u"UID=me; Dsn = prices ;pwd={a;b}", Kind::OdbcConnection,
         u"UID=me; Dsn = prices ;pwd=***"},
        {u"Driver={Microsoft Access Driver (*.mdb)}; DBQ=/a.mdb;Password=x", Kind::OdbcConnection,
         u"Driver={Microsoft Access Driver (*.mdb)}; DBQ=/a.mdb;Password=***"},
        {u"Server={Driver=x};Database=y", Kind::File, u"Server={Driver=x};Database=y"},
        {u"POSTGRES://keel:pw@host:5432/db?sslmode=disable&password=pw2", Kind::PostgresUri,
         u"POSTGRES://keel:***@host:5432/db?sslmode=disable&password=***"},
        {u"postgresql:/db", Kind::File, u"postgresql:/db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        EXPECT_EQ(DatabaseNameKind(c.name), c.kind);
        EXPECT_EQ(DatabaseDisplayName(c.name), CString(c.shown));
    }
}

// The ODBC driver manager with the driver and data source lists of the test's own folder: a
// driver "Keel Missing Driver" whose library is not there, and a data source "prices" of it.
class OdbcTest : public DatabaseFolderTest {
protected:
    void SetUp() override {
        DatabaseFolderTest::SetUp();
        if (!HasOdbcBackend())
            GTEST_SKIP() << BuiltWithout(u"ODBC (unixODBC)").ToUtf8();
        OdbcListsFolder::Use(m_environment);
        OdbcListsFolder::Write("[Keel Missing Driver]\nDriver=" + Path("libkeelmissing.so") + "\n",
                               "[prices]\nDriver=Keel Missing Driver\n");
    }
    std::string Connect(const std::string& name) {
        QAdo ado;
        EXPECT_FALSE(ado.SetConnection(CString::FromUtf8(name), false));
        return ado.GetLastError().ToUtf8();
    }
    std::string CannotOpenLibrary(const std::string& library) const {
        return "[unixODBC][Driver Manager]Can't open lib '" + library +
               "' : file not found (01000)";
    }

    ScopedEnvironment m_environment;
};

TEST_F(OdbcTest, ConnectionStringsGoToTheDriverManagerAsTheyStand) {
    const std::string missing = CannotOpenLibrary(Path("libkeelmissing.so"));
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"Driver={Keel No Such Driver};Database=x",
         "Cannot connect to Driver={Keel No Such Driver};Database=x\n" +
             CannotOpenLibrary("Keel No Such Driver")},
        {"dsn=prices;UID=me;PWD={se;cret}",
         "Cannot connect to dsn=prices;UID=me;PWD=***\n" + missing},
        // The string is the driver manager's to read: it finds no source " prices ".
        {" dsn = prices ", "Cannot connect to  dsn = prices \n[unixODBC][Driver Manager]Data "
                           "source name not found and no default driver specified (IM002)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Connect(c.name), c.message);
    EXPECT_EQ(QADOConnection::SharedCount(), 0);
}

TEST_F(OdbcTest, AnAccessFileNeedsTheMdbToolsDriver) {
    const std::string header[] = {std::string("\0\1\0\0Standard Jet DB\0", 20),
                                  std::string("\0\1\0\0Standard ACE DB\0", 20)};
    WriteText(Path("jet.mdb"), header[0] + std::string(100, 'x'));
    WriteText(Path("ace.accdb"), header[1] + std::string(100, 'x'));
    // Near misses are no Access files.
    WriteText(Path("shifted.mdb"), std::string("\0\2\0\0Standard Jet DB\0", 20));
    WriteText(Path("short.mdb"), header[0].substr(0, 19));
    for (const std::string name : {"jet.mdb", "ace.accdb"})
        EXPECT_EQ(Connect(Path(name)), "Cannot connect to " + Path(name) + "\n" + Path(name) +
                                           " is an Access database file; reading one needs the "
                                           "MDBTools ODBC driver, which is not installed");
    for (const std::string name : {"shifted.mdb", "short.mdb"})
        EXPECT_EQ(Connect(Path(name)), "Cannot connect to " + Path(name) + "\n" + Path(name) +
                                           " is not an SQLite database file");

    // With the driver registered, the file goes to it.
    OdbcListsFolder::Write("[MDBTools]\nDriver=" + Path("libmdbodbc.so") + "\n", "");
    EXPECT_EQ(Connect(Path("jet.mdb")), "Cannot connect to " + Path("jet.mdb") + "\n" +
                                            CannotOpenLibrary(Path("libmdbodbc.so")));
}

// The `db` functions take a connection string as it stands: no table folder, no extension.
class OdbcFunctionsTest : public FunctionCallTest {
protected:
    void SetUp() override {
        FunctionCallTest::SetUp();
        if (!HasOdbcBackend())
            GTEST_SKIP() << BuiltWithout(u"ODBC (unixODBC)").ToUtf8();
        m_factory.SetTableFolder(std::filesystem::temp_directory_path());
        m_factory.SetDatabase(&m_database);
        SetEvaluatorFactory(&m_factory);
        OdbcListsFolder::Use(m_environment);
        OdbcListsFolder::Write("", "");
    }
    void TearDown() override {
        FunctionCallTest::TearDown();
        QADOConnection::FreeAll();
    }

    QAdoFormulaDatabase m_database;
    TestAppFactory m_factory;
    ScopedEnvironment m_environment;
};

TEST_F(OdbcFunctionsTest, ConnectionStringsAreTakenAsTheyStand) {
    ExpectErrors({
        {"dblookup(\"DSN=nosuch;PWD=x\", \"select 1 as a\", \"a\")",
         "error can't make ADO connection to DSN=nosuch;PWD=***\n[unixODBC][Driver "
         "Manager]Data source name not found and no default driver specified (IM002)"},
    });
}

TEST(DatabaseBackends, ABackendLeftOutOfTheBuildSaysSo) {
    if (HasOdbcBackend() && HasPostgresBackend())
        GTEST_SKIP() << "this build has every backend";
    QAdo ado;
    if (!HasOdbcBackend()) {
        EXPECT_FALSE(ado.SetConnection(u"DSN=prices", false));
        EXPECT_EQ(
            ado.GetLastError(),
            CString(u"Cannot connect to DSN=prices\nthis keel was built without ODBC (unixODBC)"));
    }
    if (!HasPostgresBackend()) {
        EXPECT_FALSE(ado.SetConnection(u"postgresql:///db", false));
        EXPECT_EQ(ado.GetLastError(), CString(u"Cannot connect to postgresql:///db\nthis keel was "
                                              u"built without PostgreSQL (libpq)"));
    }
}

} // namespace
} // namespace keel::test
