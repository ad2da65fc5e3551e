#include "tools/langdoc/SyntaxForms.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

constexpr uint8_t kEndKind = 0;
constexpr uint8_t kFirstOperatorKind = 20;
constexpr uint8_t kEitherComparisonKind = 30;
constexpr uint8_t kCodeKind = 31;

enum : int {
    kNumberLabel,
    kTextLabel,
    kDateLabel,
    kBooleanLabel,
    kTimeLabel,
    kPointerLabel,
    kValueLabel,
    kVariableLabel,
    kFieldLabel,
    kVariableOrFieldLabel,
    kTableOrFieldLabel,
    kTableLabel,
    kParameterLabel,
    kCodeLabel,
    kFirstOperatorLabel, // then one label per operator kind 20 to 29
};
const char* const kLabelTexts[kFirstOperatorLabel] = {
    "number",         "text",  "date",  "boolean", "time", "pointer", "value", "variable", "field",
    "variable-or-field", "table-or-field", "table", "$N",     "code",
};
// The operators of kinds 20 to 29, in UTF-8.
const char* const kOperatorTexts[10] = {"*", ">", "<", ">=", "<=", "#", "&", "|", "=", "\xC2\xB1"};

// The label each graph kind reads as.
const int kKindLabels[32] = {
    -1,           kNumberLabel,  kNumberLabel,      kTextLabel,     kTextLabel,
    kDateLabel,   kBooleanLabel, kTimeLabel,        kPointerLabel,  kValueLabel,
    kValueLabel,  kVariableLabel, kFieldLabel,      kVariableOrFieldLabel, kTableOrFieldLabel,
    kTableLabel,  kParameterLabel, kFieldLabel,     kVariableOrFieldLabel, kVariableLabel,
    kFirstOperatorLabel + 0, kFirstOperatorLabel + 1, kFirstOperatorLabel + 2, kFirstOperatorLabel + 3,
    kFirstOperatorLabel + 4, kFirstOperatorLabel + 5, kFirstOperatorLabel + 6, kFirstOperatorLabel + 7,
    kFirstOperatorLabel + 8, kFirstOperatorLabel + 9, -1, kCodeLabel,
};

// --- The walk ---

// One argument as a method can write it: the graph kinds it fits, and for
// an operator the operator kind it is (the kind of either comparison takes
// "<" and ">").
struct Shape {
    uint32_t kinds;
    int operatorKind = -1;
};

constexpr uint32_t Bits(std::initializer_list<int> kinds) {
    uint32_t bits = 0;
    for (int k : kinds) bits |= 1u << k;
    return bits;
}

// A number, text, date, boolean, time or pointer value; a variable holding
// a number; a field of a named table and one of the default table; a table;
// a method parameter; each operator.
const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = [] {
        std::vector<Shape> s = {
            {Bits({1, 2, 9, 10})},
            {Bits({3, 4, 9, 10})},
            {Bits({5, 9, 10})},
            {Bits({6, 9, 10})},
            {Bits({1, 2, 7, 9, 10})},
            {Bits({8, 9, 10})},
            {Bits({1, 2, 9, 10, 11, 13, 18, 19})},
            {Bits({1, 2, 9, 10, 12, 13, 14, 17, 18})},
            {Bits({1, 2, 9, 10, 12, 13, 17, 18})},
            {Bits({14, 15, 17})},
            {Bits({9, 16, 18, 19})},
        };
        for (int k = kFirstOperatorKind; k < kEitherComparisonKind; ++k) {
            uint32_t bits = 1u << k;
            if (k == 21 || k == 22) bits |= 1u << kEitherComparisonKind; // ">" and "<"
            s.push_back({bits, k});
        }
        return s;
    }();
    return shapes;
}

bool Fits(uint8_t kind, const Shape& shape) { return kind == kCodeKind || (shape.kinds >> kind & 1u) != 0; }

struct Walk {
    const std::vector<SyntaxNode>& nodes;
    int Count() const { return int(nodes.size()); }
    bool InGraph(int i) const { return i >= 1 && i <= Count(); }
    const SyntaxNode& Node(int i) const { return nodes[size_t(i - 1)]; }

    int SuccessRoute(int i) const {
        const SyntaxNode& n = Node(i);
        if (n.transition == 1 && n.next == -1) return i;
        if (n.transition == 2 || n.transition == 3) return n.second;
        return n.next;
    }

    // Where a node sends an argument it refuses; -1 when the walk stops
    // there (an error while arguments remain).
    int FailureRoute(int i) const {
        const SyntaxNode& n = Node(i);
        if (n.alternative != -1) return n.alternative;
        if (n.optional) return n.transition == 3 ? i + 1 : n.transition == 2 ? n.second : n.next;
        if (n.transition == 3) return i + 1;
        if (n.transition == 1) return n.second;
        if (n.transition == 2) return n.next;
        return -1;
    }

    // Whether the walk, at node i after the list has been closed, ends
    // without an error (every node then refuses).
    bool CanEnd(int i) const {
        std::set<int> seen;
        while (InGraph(i)) {
            if (!seen.insert(i).second) return false;
            const SyntaxNode& n = Node(i);
            if (n.kind == kEndKind && i > 1) {
                i = SuccessRoute(i);
                continue;
            }
            if (n.alternative != -1) {
                i = n.alternative;
                continue;
            }
            if (n.optional) {
                int route = n.transition == 3 ? i + 1 : n.transition == 2 ? n.second : n.next;
                if (route == -1) return true;
                i = route;
                continue;
            }
            if (n.transition == 0) return false;
            i = FailureRoute(i);
        }
        return true;
    }

    // The node that takes an argument of the shape when the walk stands at
    // node i with the list open; 0 when none does.
    int Taker(int i, const Shape& shape) const {
        std::set<int> seen;
        while (InGraph(i) && seen.insert(i).second) {
            const SyntaxNode& n = Node(i);
            if (n.kind == kEndKind) {
                if (i > 1) return 0; // ends the list with the argument unread
            } else if (Fits(n.kind, shape)) {
                return i;
            }
            i = FailureRoute(i);
        }
        return 0;
    }

    ArgumentLabel Label(int taker, const Shape& shape) const {
        uint8_t kind = Node(taker).kind;
        if (kind == kEitherComparisonKind) return kFirstOperatorLabel + shape.operatorKind - kFirstOperatorKind;
        return kKindLabels[kind];
    }
};

// --- Automata over labels ---

struct Dfa {
    struct State {
        bool accepting = false;
        std::map<ArgumentLabel, int> next;
    };
    std::vector<State> states; // state 0 is the start
};

// The automaton of the lists a graph takes: a state is the set of nodes the
// walk may stand at with the list open, and whether the list may be closed
// after the argument that led there.
Dfa GraphAutomaton(const Walk& walk) {
    using Key = std::pair<std::set<int>, bool>;
    Dfa dfa;
    std::map<Key, int> ids;
    std::vector<Key> keys;
    auto add = [&](const Key& key) {
        auto [it, fresh] = ids.emplace(key, int(keys.size()));
        if (fresh) {
            keys.push_back(key);
            dfa.states.emplace_back();
            dfa.states.back().accepting = key.second;
        }
        return it->second;
    };
    add({{1}, false});
    for (size_t at = 0; at < keys.size(); ++at) {
        std::map<ArgumentLabel, Key> moves;
        for (int i : keys[at].first) {
            for (const Shape& shape : Shapes()) {
                int taker = walk.Taker(i, shape);
                if (taker == 0) continue;
                Key& move = moves[walk.Label(taker, shape)];
                const SyntaxNode& node = walk.Node(taker);
                int after = walk.SuccessRoute(taker);
                if (node.kind == kCodeKind) {
                    // The rest of the code is the last argument.
                    move.second = move.second || walk.CanEnd(after);
                    continue;
                }
                if (walk.InGraph(after)) move.first.insert(after);
                move.second = move.second || (!node.needsMore && walk.CanEnd(after));
            }
        }
        for (const auto& [label, key] : moves) {
            if (key.first.empty() && !key.second) continue;
            int target = add(key);
            dfa.states[at].next[label] = target;
        }
    }
    return dfa;
}

// Drops the states from which no list can be closed, then merges the states
// that take the same lists (Moore's refinement); the start stays state 0.
Dfa Minimize(const Dfa& dfa) {
    size_t n = dfa.states.size();
    std::vector<bool> live(n, false);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t s = 0; s < n; ++s) {
            if (live[s]) continue;
            bool reaches = dfa.states[s].accepting;
            for (const auto& [label, t] : dfa.states[s].next) reaches = reaches || live[size_t(t)];
            if (reaches) live[s] = changed = true;
        }
    }
    std::vector<int> block(n, 0);
    for (size_t s = 0; s < n; ++s) block[s] = dfa.states[s].accepting ? 1 : 0;
    size_t blocks = std::set<int>(block.begin(), block.end()).size();
    // Refining only splits blocks: the same count means nothing changed.
    for (;;) {
        std::map<std::pair<int, std::vector<std::pair<int, int>>>, int> signatures;
        std::vector<int> next(n, 0);
        for (size_t s = 0; s < n; ++s) {
            std::vector<std::pair<int, int>> moves;
            for (const auto& [label, t] : dfa.states[s].next)
                if (live[size_t(t)]) moves.push_back({label, block[size_t(t)]});
            auto key = std::make_pair(block[s], moves);
            next[s] = signatures.emplace(key, int(signatures.size())).first->second;
        }
        block = next;
        if (signatures.size() == blocks) break;
        blocks = signatures.size();
    }
    // Number the blocks from the start, in the order they are reached.
    std::map<int, int> number;
    std::vector<size_t> order = {0};
    number[block[0]] = 0;
    Dfa out;
    out.states.emplace_back();
    for (size_t at = 0; at < order.size(); ++at) {
        size_t s = order[at];
        Dfa::State& state = out.states[size_t(number[block[s]])];
        state.accepting = dfa.states[s].accepting;
        for (const auto& [label, t] : dfa.states[s].next) {
            if (!live[size_t(t)]) continue;
            auto [it, fresh] = number.emplace(block[size_t(t)], int(out.states.size()));
            if (fresh) {
                out.states.emplace_back();
                order.push_back(size_t(t));
            }
            out.states[size_t(number[block[s]])].next[label] = it->second;
        }
    }
    return out;
}

// Whether every list that state x of automaton a takes, state y of
// automaton b takes too.
bool Includes(const Dfa& a, int x, const Dfa& b, int y) {
    std::set<std::pair<int, int>> seen;
    std::vector<std::pair<int, int>> work = {{x, y}};
    while (!work.empty()) {
        auto [p, q] = work.back();
        work.pop_back();
        if (!seen.insert({p, q}).second) continue;
        const Dfa::State& from = a.states[size_t(p)];
        const Dfa::State& to = b.states[size_t(q)];
        if (from.accepting && !to.accepting) return false;
        for (const auto& [label, t] : from.next) {
            auto it = to.next.find(label);
            if (it == to.next.end()) return false;
            work.push_back({t, it->second});
        }
    }
    return true;
}

bool SameLanguage(const Dfa& a, const Dfa& b) { return Includes(a, 0, b, 0) && Includes(b, 0, a, 0); }

// The automaton of written forms (Thompson's construction, then subsets).
struct Nfa {
    static constexpr ArgumentLabel kEmpty = -2;
    std::vector<std::vector<std::pair<ArgumentLabel, int>>> edges;
    int New() {
        edges.emplace_back();
        return int(edges.size() - 1);
    }
    int Build(const FormSequence& items, int from) {
        for (const FormItem& item : items) from = Build(item, from);
        return from;
    }
    int Build(const FormItem& item, int from) {
        switch (item.kind) {
        case FormItem::Slot: {
            int to = New();
            for (ArgumentLabel label : item.labels) edges[size_t(from)].push_back({label, to});
            return to;
        }
        case FormItem::Optional: {
            int to = Build(item.branches[0], from);
            edges[size_t(from)].push_back({kEmpty, to});
            return to;
        }
        case FormItem::Repeat: {
            int loop = New();
            edges[size_t(from)].push_back({kEmpty, loop});
            int back = Build(item.branches[0], loop);
            edges[size_t(back)].push_back({kEmpty, loop});
            return loop;
        }
        case FormItem::Choice: {
            int to = New();
            for (const FormSequence& branch : item.branches) {
                int end = Build(branch, from);
                edges[size_t(end)].push_back({kEmpty, to});
            }
            return to;
        }
        }
        return from;
    }
};

Dfa FormsAutomaton(const std::vector<FormSequence>& lists) {
    Nfa nfa;
    int start = nfa.New();
    std::set<int> finals;
    for (const FormSequence& list : lists) finals.insert(nfa.Build(list, start));
    auto closure = [&](std::set<int> states) {
        std::vector<int> work(states.begin(), states.end());
        while (!work.empty()) {
            int s = work.back();
            work.pop_back();
            for (const auto& [label, t] : nfa.edges[size_t(s)])
                if (label == Nfa::kEmpty && states.insert(t).second) work.push_back(t);
        }
        return states;
    };
    Dfa dfa;
    std::map<std::set<int>, int> ids;
    std::vector<std::set<int>> sets;
    auto add = [&](const std::set<int>& set) {
        auto [it, fresh] = ids.emplace(set, int(sets.size()));
        if (fresh) {
            sets.push_back(set);
            dfa.states.emplace_back();
            for (int s : set) dfa.states.back().accepting = dfa.states.back().accepting || finals.count(s);
        }
        return it->second;
    };
    add(closure({start}));
    for (size_t at = 0; at < sets.size(); ++at) {
        std::map<ArgumentLabel, std::set<int>> moves;
        for (int s : sets[at])
            for (const auto& [label, t] : nfa.edges[size_t(s)])
                if (label != Nfa::kEmpty) moves[label].insert(t);
        for (const auto& [label, targets] : moves) {
            int target = add(closure(targets));
            dfa.states[at].next[label] = target;
        }
    }
    return Minimize(dfa);
}

// --- Reading a grammar out of the automaton ---

// A graph of the automaton's states without the edges of its loops, plus an
// end node that every state where the list may close leads to.
struct FlowGraph {
    struct Edge {
        ArgumentLabel label; // -1: to the end
        int target;
    };
    std::vector<std::vector<Edge>> out;
    std::vector<int> loopBody; // per node: the index of the loop that starts there, or -1
    int end = -1;
    std::vector<std::vector<int>> postDominators;

    // Post-dominators over the acyclic graph.
    void Analyse() {
        size_t n = out.size();
        postDominators.assign(n, {});
        std::vector<int> order, state(n, 0);
        std::function<void(int)> visit = [&](int s) {
            state[size_t(s)] = 1;
            for (const Edge& e : out[size_t(s)])
                if (state[size_t(e.target)] == 0) visit(e.target);
            order.push_back(s);
        };
        for (size_t s = 0; s < n; ++s)
            if (state[s] == 0) visit(int(s));
        for (int s : order) { // successors first
            std::vector<int> common;
            bool first = true;
            for (const Edge& e : out[size_t(s)]) {
                std::vector<int> theirs = postDominators[size_t(e.target)];
                if (first) common = theirs;
                else {
                    std::vector<int> both;
                    std::set_intersection(common.begin(), common.end(), theirs.begin(), theirs.end(),
                                          std::back_inserter(both));
                    common = both;
                }
                first = false;
            }
            common.push_back(s);
            std::sort(common.begin(), common.end());
            postDominators[size_t(s)] = common;
        }
    }

    // The nearest node every way from s passes through.
    int ImmediatePostDominator(int s) const {
        int best = -1;
        size_t bestSize = 0;
        for (int p : postDominators[size_t(s)])
            if (p != s && postDominators[size_t(p)].size() >= bestSize) {
                best = p;
                bestSize = postDominators[size_t(p)].size();
            }
        return best;
    }
};

bool Equal(const FormSequence& a, const FormSequence& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

FormItem MakeSlot(std::vector<ArgumentLabel> labels) {
    FormItem item;
    item.kind = FormItem::Slot;
    item.labels = std::move(labels);
    return item;
}

FormItem Wrap(FormItem::Kind kind, std::vector<FormSequence> branches) {
    FormItem item;
    item.kind = kind;
    item.branches = std::move(branches);
    return item;
}

void AddLabels(std::vector<ArgumentLabel>& to, const std::vector<ArgumentLabel>& from) {
    for (ArgumentLabel label : from)
        if (std::find(to.begin(), to.end(), label) == to.end()) to.push_back(label);
}

// The items for a choice between branches (an empty branch: nothing at all).
FormSequence Combine(std::vector<FormSequence> branches) {
    bool canBeLeftOut = false;
    std::vector<FormSequence> ways;
    for (FormSequence& branch : branches) {
        if (branch.empty()) {
            canBeLeftOut = true;
            continue;
        }
        // One argument of other kinds with the same rest: one slot.
        bool merged = false;
        for (FormSequence& way : ways) {
            if (way.size() == branch.size() && way[0].kind == FormItem::Slot && branch[0].kind == FormItem::Slot &&
                std::equal(way.begin() + 1, way.end(), branch.begin() + 1)) {
                AddLabels(way[0].labels, branch[0].labels);
                merged = true;
                break;
            }
        }
        if (!merged) ways.push_back(std::move(branch));
    }
    // One way that ends as another: its beginning is optional.
    auto foldSuffix = [&ways] {
        for (size_t i = 0; i < ways.size(); ++i)
            for (size_t j = 0; j < ways.size(); ++j) {
                if (i == j || ways[j].size() >= ways[i].size()) continue;
                size_t extra = ways[i].size() - ways[j].size();
                if (!std::equal(ways[j].begin(), ways[j].end(), ways[i].begin() + long(extra))) continue;
                FormSequence joined = {Wrap(FormItem::Optional, {FormSequence(ways[i].begin(), ways[i].begin() + long(extra))})};
                joined.insert(joined.end(), ways[j].begin(), ways[j].end());
                ways[i] = joined;
                ways.erase(ways.begin() + long(j));
                return true;
            }
        return false;
    };
    while (foldSuffix()) {
    }
    FormSequence out;
    if (ways.size() == 1) out = ways[0];
    else if (!ways.empty()) out = {Wrap(FormItem::Choice, ways)};
    if (canBeLeftOut && !out.empty()) out = {Wrap(FormItem::Optional, {out})};
    return out;
}

struct Reader {
    std::vector<FlowGraph> graphs; // 0: the main graph; then one per loop body
    const Dfa* dfa = nullptr;
    std::vector<bool> inLoop; // per state of the automaton
    bool failed = false;

    // An argument that may be left out where the list goes on the same
    // whether it is there or not: state s takes x to t, and else just what
    // t takes (and what t takes after another x, t takes already). Then
    // the lists from s are "[x] then those from t". Gives t, or -1.
    int OptionalStep(int s, ArgumentLabel* label) const {
        if (inLoop[size_t(s)]) return -1;
        const Dfa::State& from = dfa->states[size_t(s)];
        for (const auto& [x, t] : from.next) {
            if (t == s || inLoop[size_t(t)] || graphs[0].loopBody[size_t(t)] >= 0) continue;
            const Dfa::State& to = dfa->states[size_t(t)];
            if (from.accepting != to.accepting) continue;
            bool same = from.next.size() - 1 == to.next.size() - (to.next.count(x) ? 1 : 0);
            for (const auto& [y, u] : from.next) {
                if (y == x) continue;
                auto it = to.next.find(y);
                same = same && it != to.next.end() && it->second == u;
            }
            auto again = to.next.find(x);
            if (same && (again == to.next.end() || Includes(*dfa, again->second, *dfa, t))) {
                *label = x;
                return t;
            }
        }
        return -1;
    }

    FormSequence Extract(int g, int s, int stop, int depth) {
        FormSequence seq;
        if (depth > 64) {
            failed = true;
            return seq;
        }
        const FlowGraph& graph = graphs[size_t(g)];
        while (s != stop && !failed) {
            if (s < 0) {
                failed = true;
                break;
            }
            ArgumentLabel optional = -1;
            int after = g == 0 ? OptionalStep(s, &optional) : -1;
            if (after >= 0) {
                seq.push_back(Wrap(FormItem::Optional, {{MakeSlot({optional})}}));
                s = after;
                continue;
            }
            if (graph.loopBody[size_t(s)] >= 0) {
                int body = graph.loopBody[size_t(s)];
                const FlowGraph& loop = graphs[size_t(body)];
                FormSequence inner = Extract(body, s, loop.end, depth + 1);
                if (inner.empty()) failed = true;
                seq.push_back(Wrap(FormItem::Repeat, {inner}));
            }
            int p = graph.ImmediatePostDominator(s);
            if (p < 0) {
                failed = true;
                break;
            }
            std::vector<int> targets;
            std::map<int, std::vector<ArgumentLabel>> labels;
            for (const FlowGraph::Edge& e : graph.out[size_t(s)]) {
                if (!labels.count(e.target)) targets.push_back(e.target);
                if (e.label >= 0) labels[e.target].push_back(e.label);
                else labels[e.target];
            }
            std::vector<FormSequence> branches;
            for (int t : targets) {
                if (t == graph.end && labels[t].empty()) {
                    branches.push_back({});
                    continue;
                }
                FormSequence branch = {MakeSlot(labels[t])};
                FormSequence rest = Extract(g, t, p, depth + 1);
                branch.insert(branch.end(), rest.begin(), rest.end());
                branches.push_back(branch);
            }
            FormSequence combined = Combine(branches);
            seq.insert(seq.end(), combined.begin(), combined.end());
            s = p;
        }
        return seq;
    }
};

// Strongly connected components (Tarjan).
std::vector<int> Components(const Dfa& dfa, int& count) {
    size_t n = dfa.states.size();
    std::vector<int> index(n, -1), low(n, 0), component(n, -1), stack;
    std::vector<bool> onStack(n, false);
    int next = 0;
    count = 0;
    std::function<void(int)> connect = [&](int v) {
        index[size_t(v)] = low[size_t(v)] = next++;
        stack.push_back(v);
        onStack[size_t(v)] = true;
        for (const auto& [label, w] : dfa.states[size_t(v)].next) {
            if (index[size_t(w)] < 0) {
                connect(w);
                low[size_t(v)] = std::min(low[size_t(v)], low[size_t(w)]);
            } else if (onStack[size_t(w)]) {
                low[size_t(v)] = std::min(low[size_t(v)], index[size_t(w)]);
            }
        }
        if (low[size_t(v)] == index[size_t(v)]) {
            for (;;) {
                int w = stack.back();
                stack.pop_back();
                onStack[size_t(w)] = false;
                component[size_t(w)] = count;
                if (w == v) break;
            }
            ++count;
        }
    };
    for (size_t v = 0; v < n; ++v)
        if (index[v] < 0) connect(int(v));
    return component;
}

bool Acyclic(const FlowGraph& graph) {
    std::vector<int> state(graph.out.size(), 0);
    std::function<bool(int)> visit = [&](int s) {
        state[size_t(s)] = 1;
        for (const FlowGraph::Edge& e : graph.out[size_t(s)]) {
            if (state[size_t(e.target)] == 1) return false;
            if (state[size_t(e.target)] == 0 && !visit(e.target)) return false;
        }
        state[size_t(s)] = 2;
        return true;
    };
    for (size_t s = 0; s < graph.out.size(); ++s)
        if (state[s] == 0 && !visit(int(s))) return false;
    return true;
}

// An argument that may close any list: the labels that lead from every
// state where the list may end to the one state after which nothing can
// follow. The automaton loses those edges, and the grammar read from it
// ends with the argument as optional.
FormSequence SplitOptionalLast(Dfa& dfa) {
    int sink = -1;
    for (size_t s = 1; s < dfa.states.size(); ++s)
        if (dfa.states[s].accepting && dfa.states[s].next.empty()) sink = int(s);
    if (sink < 0) return {};
    std::vector<ArgumentLabel> common;
    bool first = true;
    for (size_t s = 0; s < dfa.states.size(); ++s) {
        if (int(s) == sink) continue;
        std::vector<ArgumentLabel> labels;
        for (const auto& [label, t] : dfa.states[s].next)
            if (t == sink) labels.push_back(label);
        if (!dfa.states[s].accepting) {
            if (!labels.empty()) return {};
            continue;
        }
        if (labels.empty() || (!first && labels != common)) return {};
        common = labels;
        first = false;
    }
    if (first) return {};
    for (Dfa::State& state : dfa.states)
        for (auto it = state.next.begin(); it != state.next.end();)
            it = it->second == sink ? state.next.erase(it) : std::next(it);
    return {Wrap(FormItem::Optional, {{MakeSlot(common)}})};
}

// A repeated part followed by the beginning of its own body reads better
// turned round: "a {; b; a}; b" is "a; b {; a; b}".
void TurnLoops(FormSequence& items) {
    for (FormItem& item : items)
        for (FormSequence& branch : item.branches) TurnLoops(branch);
    for (size_t k = 0; k < items.size(); ++k) {
        if (items[k].kind != FormItem::Repeat) continue;
        const FormSequence body = items[k].branches[0];
        size_t j = 0;
        while (j < body.size() && k + 1 + j < items.size() && items[k + 1 + j] == body[j]) ++j;
        if (j == 0) continue;
        FormSequence turned(body.begin() + long(j), body.end());
        turned.insert(turned.end(), body.begin(), body.begin() + long(j));
        FormSequence rewritten(items.begin(), items.begin() + long(k));
        rewritten.insert(rewritten.end(), body.begin(), body.begin() + long(j));
        rewritten.push_back(Wrap(FormItem::Repeat, {turned}));
        rewritten.insert(rewritten.end(), items.begin() + long(k + 1 + j), items.end());
        items = rewritten;
    }
}

// The grammar of a minimal automaton: loops have one way in (the state they
// start at), and their bodies hold no loop of their own.
bool ReadGrammar(Dfa dfa, FormSequence& out, std::string& error) {
    FormSequence last = SplitOptionalLast(dfa);
    size_t n = dfa.states.size();
    int count = 0;
    std::vector<int> component = Components(dfa, count);
    std::vector<int> size(size_t(count), 0);
    std::vector<bool> cyclic(size_t(count), false);
    for (size_t s = 0; s < n; ++s) {
        ++size[size_t(component[s])];
        if (dfa.states[s].next.size())
            for (const auto& [label, t] : dfa.states[s].next)
                if (size_t(t) == s) cyclic[size_t(component[s])] = true;
    }
    for (int c = 0; c < count; ++c)
        if (size[size_t(c)] > 1) cyclic[size_t(c)] = true;
    auto inLoop = [&](size_t s, size_t t) { return component[s] == component[t] && cyclic[size_t(component[s])]; };
    std::vector<int> loopStart(size_t(count), -1);

    Reader reader;
    reader.dfa = &dfa;
    reader.inLoop.assign(n, false);
    for (size_t s = 0; s < n; ++s) reader.inLoop[s] = cyclic[size_t(component[s])];
    FlowGraph main;
    main.out.resize(n + 1);
    main.loopBody.assign(n + 1, -1);
    main.end = int(n);
    reader.graphs.push_back(main);
    for (int c = 0; c < count; ++c) {
        if (!cyclic[size_t(c)]) continue;
        std::vector<size_t> members, entries;
        for (size_t s = 0; s < n; ++s)
            if (component[s] == c) members.push_back(s);
        for (size_t s : members) {
            bool entry = s == 0;
            for (size_t u = 0; u < n; ++u)
                for (const auto& [label, t] : dfa.states[u].next)
                    if (size_t(t) == s && component[u] != c) entry = true;
            if (entry) entries.push_back(s);
        }
        if (entries.size() != 1) {
            error = "a loop of the argument list has " + std::to_string(entries.size()) + " ways in";
            return false;
        }
        size_t e = entries[0];
        loopStart[size_t(c)] = int(e);
        FlowGraph body;
        body.out.resize(n + 1);
        body.loopBody.assign(n + 1, -1);
        body.end = int(n); // the way back to the loop's start
        for (size_t s : members)
            for (const auto& [label, t] : dfa.states[s].next)
                if (component[size_t(t)] == c) body.out[s].push_back({label, size_t(t) == e ? int(n) : t});
        if (!Acyclic(body)) {
            error = "a loop of the argument list holds another loop";
            return false;
        }
        body.Analyse();
        reader.graphs[0].loopBody[e] = int(reader.graphs.size());
        reader.graphs.push_back(body);
    }
    // The main graph: every edge but those that go back to a loop's start
    // (a loop may be left from any of its states: the way out then reads
    // part of the loop's body).
    FlowGraph& top = reader.graphs[0];
    for (size_t s = 0; s < n; ++s) {
        for (const auto& [label, t] : dfa.states[s].next)
            if (!(inLoop(s, size_t(t)) && loopStart[size_t(component[s])] == t)) top.out[s].push_back({label, t});
        if (dfa.states[s].accepting) top.out[s].push_back({-1, int(n)});
    }
    if (!Acyclic(reader.graphs[0])) {
        error = "the argument list has a loop that could not be read";
        return false;
    }
    reader.graphs[0].Analyse();
    out = reader.Extract(0, 0, int(n), 0);
    if (reader.failed || out.empty()) {
        error = "the argument list could not be read as a grammar";
        return false;
    }
    out.insert(out.end(), last.begin(), last.end());
    TurnLoops(out);
    return true;
}

// Splits choices between several arguments into lists of their own (outside
// repeated parts, where a choice stays a choice).
std::vector<FormSequence> Expand(const FormSequence& items) {
    std::vector<FormSequence> out = {{}};
    for (const FormItem& item : items) {
        std::vector<FormSequence> ways;
        if (item.kind == FormItem::Choice) {
            for (const FormSequence& branch : item.branches) {
                std::vector<FormSequence> expanded = Expand(branch);
                ways.insert(ways.end(), expanded.begin(), expanded.end());
            }
        } else if (item.kind == FormItem::Optional) {
            for (const FormSequence& body : Expand(item.branches[0])) ways.push_back({Wrap(FormItem::Optional, {body})});
        } else {
            ways.push_back({item});
        }
        std::vector<FormSequence> next;
        for (const FormSequence& head : out)
            for (const FormSequence& way : ways) {
                FormSequence joined = head;
                joined.insert(joined.end(), way.begin(), way.end());
                next.push_back(joined);
            }
        out = next;
    }
    return out;
}

// Lists beyond this many are written as one list with its choices.
constexpr size_t kMostLists = 6;

std::string WriteItems(const FormSequence& items, bool atStart) {
    std::string out;
    bool first = atStart; // nothing written yet that the next argument must be separated from
    for (size_t k = 0; k < items.size(); ++k) {
        const FormItem& item = items[k];
        bool more = k + 1 < items.size();
        if (item.kind == FormItem::Slot || item.kind == FormItem::Choice) {
            if (!first) out += "; ";
            if (item.kind == FormItem::Slot) {
                for (size_t i = 0; i < item.labels.size(); ++i)
                    out += (i ? " or " : "") + ArgumentLabelText(item.labels[i]);
            } else {
                // A way of more than one argument stands in parentheses.
                for (size_t i = 0; i < item.branches.size(); ++i) {
                    const FormSequence& branch = item.branches[i];
                    bool single = branch.size() == 1 && branch[0].kind == FormItem::Slot;
                    out += (i ? " or " : "") + std::string(single ? "" : "(") + WriteItems(branch, true) +
                           (single ? "" : ")");
                }
            }
            first = false;
            continue;
        }
        std::string open = item.kind == FormItem::Optional ? "[" : "{";
        std::string close = item.kind == FormItem::Optional ? "]" : "}";
        std::string body = WriteItems(item.branches[0], true);
        if (!first) {
            out += " " + open + "; " + body + close; // "a [; b]"
        } else if (more) {
            out += open + body + ";" + close + " "; // "[a;] b": what follows needs no separator
        } else {
            out += open + body + close;
            first = false;
        }
    }
    return out;
}

} // namespace

std::string ArgumentLabelText(ArgumentLabel label) {
    if (label >= 0 && label < kFirstOperatorLabel) return kLabelTexts[label];
    if (label >= kFirstOperatorLabel && label < kFirstOperatorLabel + 10) return kOperatorTexts[label - kFirstOperatorLabel];
    return "?";
}

ArgumentLabel LabelOfKind(uint8_t kind) { return kind < 32 ? kKindLabels[kind] : -1; }

bool IsOperatorLabel(ArgumentLabel label) { return label >= kFirstOperatorLabel && label < kFirstOperatorLabel + 10; }

bool FormItem::operator==(const FormItem& other) const {
    if (kind != other.kind || labels != other.labels || branches.size() != other.branches.size()) return false;
    for (size_t i = 0; i < branches.size(); ++i)
        if (!Equal(branches[i], other.branches[i])) return false;
    return true;
}

bool DescribeSyntax(const SyntaxBlock& block, CommandForms& forms, std::string& error) {
    forms = {};
    if (block.nodes.empty()) {
        forms.bare = true;
        return true;
    }
    Walk walk{block.nodes};
    forms.bare = block.nodes[0].kind == kEndKind;
    Dfa graph = Minimize(GraphAutomaton(walk));
    bool any = false;
    for (const Dfa::State& state : graph.states) any = any || state.accepting;
    if (!any) {
        if (forms.bare) return true; // only the name alone
        error = "the graph takes no argument list";
        return false;
    }
    FormSequence grammar;
    if (!ReadGrammar(graph, grammar, error)) return false;
    forms.lists = Expand(grammar);
    if (forms.lists.size() > kMostLists) forms.lists = {grammar};
    if (!SameLanguage(FormsAutomaton(forms.lists), graph)) {
        error = "the written forms do not take the same lists as the graph: " + WriteForm(block.name, grammar);
        return false;
    }
    return true;
}

std::string WriteForm(const std::string& name, const FormSequence& list) {
    if (list.empty()) return name;
    return name + "(" + WriteItems(list, true) + ")";
}
