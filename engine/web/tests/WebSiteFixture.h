// A web site for tests: an application made by the builder from a
// description (its table, its methods written as method text), opened as
// the engine opens a database, and the web server answering on a loopback
// port of its own, driven by scheduler steps with the manual clock. The
// browser is the test: it sends a request and reads the reply once the
// server closed the connection.
#pragma once

#include "engine/util/resources/tests/ResourceTestSupport.h"

#include <functional>
#include <string>
#include <vector>

struct ProcessRecord;

// "user:password" as a Basic Authorization header line.
std::string BasicAuthorizationLine(const std::string& credentials);

class WebSiteTest : public ResourceFixture {
protected:
    // The application; by default a table "Items" (Name alpha, Count long,
    // Photo picture) and no methods. Methods appended by Methods().
    virtual std::string Description() const;
    // The project methods of the site ("method NAME" ... "end method").
    virtual std::string Methods() const { return ""; }
    void SetUp() override;
    void TearDown() override;

    // A request as it goes on the wire; the whole reply. `eachStep` runs
    // after every scheduler step (a test that moves the clock on).
    std::string Ask(const std::string& request, const std::function<void()>& eachStep = nullptr);
    std::string Get(const std::string& url, const std::string& headers = "");
    std::string Post(const std::string& url, const std::string& body, const std::string& headers = "");
    // The status line's code of a reply (0 when none).
    static int StatusOf(const std::string& reply);
    static std::string HeaderOf(const std::string& reply, const std::string& name);
    static std::string BodyOf(const std::string& reply);
    static std::string Basic(const std::string& credentials);

    // The live context processes.
    std::vector<int16_t> Contexts();
    // Scheduler steps (each a tick later) until the condition holds.
    bool StepUntil(const std::function<bool()>& done, int steps = 4000);
    // Runs work in a language process of the open database; false when it
    // did not end.
    bool InProcess(const std::function<void()>& work);
    // The Name field of every stored record of table 1, in record order.
    std::vector<std::string> StoredNames();
    // A process variable's value of process n as text (empty when none);
    // "<>" before the name: an interprocess variable.
    std::string VariableText(int16_t process, const std::string& name);

    // Users 1, 2, ... with these names and passwords (the first is user 1).
    void SetUsers(const std::vector<std::pair<std::string, std::string>>& users);
    // Menu bars of the structure: bar 1 with these menus, each a title and
    // items of "text=Method" (a leading "*" marks a new-window item, a
    // leading "-" a disabled one).
    void SetMenuBar(const std::vector<std::pair<std::string, std::vector<std::string>>>& menus);
    // A file of the site's web folder.
    void WriteWebFile(const std::string& name, const std::string& bytes);

    FSSpec location{};
    struct TableContext** openContexts = nullptr;
    int16_t programFile = -1;
    int port = 0;
    Handle savedProperties = 0;
};
