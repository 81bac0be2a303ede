// Generated procedure-heavy scripts run through ludexEval and through the plain framed
// evaluation of ludex_reference.h, compared line by line on status, result and output:
// bodies an interpreter may compile, called often enough to be compiled and then met
// with arguments of every form, and commands replaced or deleted between calls, between
// evaluations and from inside a host command while an evaluation runs.
#include "ludex_reference.h"
#include "ludex_test_interp.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using ludexref::Ref;

// Fixed seeds give the same scripts on every machine: no library distribution involved.
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    int below(int n) { return (int)(next() % (uint64_t)n); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T> const T &pick(const std::vector<T> &v) { return v[below((int)v.size())]; }
};

const std::vector<std::string> arith = {"+", "-", "*", "+", "-"};
const std::vector<std::string> compare = {"<", "<=", ">", ">=", "==", "!="};
const std::vector<std::string> params = {"a", "b", "c", "x", "y", "z", "n", "m"};
// texts an operand may be: odd numbers, texts, the ends of the range
const std::vector<std::string> odd = {"007", "\" 9\"", "12abc", "{}", "+5", "-0", "{ 4}", "\"x y\"", "abc",
                                      "9223372036854775807", "-9223372036854775808", "0x1f", "{-7}"};
// arguments whose number stays within -1..5, where tak ends fast
const std::vector<std::string> small = {"-1", "0", "1", "2", "3", "4", "5", "[+ 1 2]", "004", "\" 3\"",
                                        "{}", "5abc", "{ 2}", "+3", "x", "$s"};
const std::string globals = "set g 5; set h 007; set t {x y}; set k [+ 2 3]; set big 9223372036854775807; set s 2";
const std::vector<std::string> globalNames = {"g", "h", "t", "k", "big", "s"};

struct Proc {
    std::string name;
    std::vector<bool> small;  // per parameter: its arguments must be small numbers
};

// What a host does between two lines of a script.
enum class Host { none, remove, replace, registerOver };

struct Step {
    std::string line;  // evaluated, unless host says otherwise
    Host host = Host::none;
    std::string name;  // the command the host acts on
    Step(std::string text) : line(std::move(text)) {}
    Step(Host h, std::string command) : host(h), name(std::move(command)) {}
};

class Generator {
public:
    explicit Generator(uint64_t seed) : r{seed} {}

    std::vector<Step> script() {
        std::vector<Step> steps = {{globals}};
        int count = 1 + r.below(4);
        for (int i = 0; i < count; i++) {
            Proc p{std::string("f").append(std::to_string(i)), {}};
            steps.push_back({procedure(p)});
            procs.push_back(p);
            calls(p, steps);
        }
        return steps;
    }

private:
    Rng r;
    std::vector<Proc> procs;

    std::string lit() {
        return r.chance(30) ? r.pick(odd) : std::to_string(r.below(15) - 3);
    }
    std::string operand(const std::vector<std::string> &known) {
        if (!known.empty() && r.chance(60)) return "$" + r.pick(known);
        return lit();
    }
    std::string arithmetic(const std::vector<std::string> &known) {
        const std::string &op = r.chance(25) ? r.pick(compare) : r.pick(arith);
        return "[" + op + " " + operand(known) + " " + operand(known) + "]";
    }
    std::string call(const std::vector<std::string> &known, int depth) {
        const Proc &p = r.pick(procs);
        std::string text = "[" + p.name;
        for (bool s : p.small) text.append(" ").append(argument(known, depth - 1, s));
        return text + "]";
    }
    // One argument, in any of the forms a call may get.
    std::string argument(const std::vector<std::string> &known, int depth, bool isSmall) {
        bool top = &known == &globalNames;
        if (isSmall) {
            std::string a = r.pick(small);
            return a == "$s" && !top ? "2" : a;
        }
        switch (r.below(9)) {
        case 0:
            if (depth > 0 && !procs.empty()) return call(known, depth);
            [[fallthrough]];
        case 1: return std::to_string(r.below(30) - 2);
        case 2: return known.empty() ? "1" : "$" + r.pick(known);
        case 3: return arithmetic(known);
        case 4: return r.chance(50) ? "\"x y\"" : known.empty() ? "\"7\"" : "\"$" + r.pick(known) + "\"";
        case 5:
        case 6: return r.pick(odd);
        case 7: return known.empty() ? "{}" : "x$" + r.pick(known);
        default: return known.empty() ? "0" : "[+ $" + r.pick(known) + " 0]";
        }
    }
    // A command that needs a real frame: output, or a set through a substituted name.
    std::string frameCommand(const std::vector<std::string> &known) {
        switch (r.below(3)) {
        case 0: return known.empty() ? "puts in" : "puts $" + r.pick(known);
        case 1: return "set v n; set $v 1";
        default: return known.empty() ? "set [set q w] 5" : "set a$" + r.pick(known) + " 1";
        }
    }
    std::string ret(const std::vector<std::string> &known, const std::string &self) {
        switch (r.below(7)) {
        case 0:
        case 1:
        case 2: return known.empty() ? "return 1" : "return $" + r.pick(known);  // a parameter or a copy
        case 3: return "return " + lit();
        case 4: return self.empty() ? "return" : "return " + self;
        case 5: return procs.empty() ? "return {}" : "return " + call(known, 2);
        default: return "return " + arithmetic(known);
        }
    }

    std::string procedure(Proc &p) {
        int shape = r.below(8);
        std::vector<std::string> ps;
        for (const std::string &q : params)
            if ((int)ps.size() < (r.chance(10) ? 8 : 3) && r.chance(40)) ps.push_back(q);
        if (shape == 0) {  // tak, with calls as arguments of calls
            p.small = {true, true, true};
            std::string n = p.name, t = "[" + n + " [" + n + " [- $x 1] $y $z] [" + n + " [- $y 1] $z $x] [" + n +
                                        " [- $z 1] $x $y]]";
            std::string extra = r.chance(25) ? "; " + frameCommand({"x"}) : "";
            return "proc " + n + " {x y z} {if {< $y $x} {return " + t + "}" + extra + "; return $z}";
        }
        std::string self;
        std::vector<std::string> body;
        if (shape <= 2 && !ps.empty()) {  // recursion with a depth guard
            ps.push_back("d");
            self = "[" + p.name;
            for (const std::string &q : ps) self += q == "d" ? " [+ $d 1]" : " [- $" + q + " 1]";
            self += "]";
            body.push_back("if {> $d " + std::to_string(1 + r.below(3)) + "} {return $" + ps[0] + "}");
        }
        for (const std::string &q : ps) p.small.push_back(q == "d");
        std::vector<std::string> known = ps;
        int n = 1 + r.below(5);
        for (int i = 0; i < n; i++) {
            std::string target = r.chance(60) || known.empty() ? "l" + std::to_string(r.below(3)) : r.pick(known);
            int k = r.below(10);
            if (k <= 3) body.push_back("set " + target + " " + arithmetic(known));
            else if (k == 4 && !known.empty()) body.push_back("set " + target + " $" + r.pick(known));
            else if (k == 5) body.push_back("set " + target + " " + lit());
            else if (k == 6 && (!procs.empty() || !self.empty()))
                body.push_back("set " + target + " " +
                               (!self.empty() && (procs.empty() || r.chance(50)) ? self : call(known, 2)));
            else if (k == 7) {
                std::string c = "if {" + r.pick(compare) + " " + operand(known) + " " + operand(known) + "} {";
                c += ret(known, self) + "}";
                if (r.chance(40)) c += " else {set " + target + " " + arithmetic(known) + "}";
                body.push_back(c);
                continue;  // set on one way only
            } else if (k == 8) {
                // a bounded loop: its counter goes up before any break or continue
                body.push_back("set acc " + operand(known) + "; set i 0");
                body.push_back("while {< $i " + std::to_string(1 + r.below(5)) + "} {set i [+ $i 1]; if {== $i " +
                               std::to_string(1 + r.below(3)) + "} {continue}; if {> $acc " +
                               std::to_string(r.below(30)) + "} {break}; set acc [" + r.pick(arith) + " $acc $i]}");
                target = "acc";
            } else if (k == 9 && r.chance(25)) {
                // outside any loop of its own: it leaves the procedure and acts on the caller's loop
                body.push_back("if {" + r.pick(compare) + " " + operand(known) + " " + operand(known) + "} {" +
                               (r.chance(50) ? "break" : "continue") + "}");
                continue;
            } else body.push_back("set " + target + " " + arithmetic(known));
            if (std::find(known.begin(), known.end(), target) == known.end()) known.push_back(target);
        }
        if (r.chance(30)) body.insert(body.begin() + r.below((int)body.size() + 1), frameCommand(ps));
        if (r.chance(85)) body.push_back(ret(known, self));
        std::string text = "proc " + p.name + " {";
        for (size_t i = 0; i < ps.size(); i++) text += (i ? " " : "") + ps[i];
        text += "} {";
        for (size_t i = 0; i < body.size(); i++) text += (i ? "; " : "") + body[i];
        return text + "}";
    }

    std::string callText(const Proc &p, bool plain) {
        std::string text = p.name;
        for (bool s : p.small)
            text.append(" ").append(plain ? std::to_string(r.below(s ? 4 : 9)) : argument(globalNames, 2, s));
        return text;
    }

    // At least ten calls, first with plain numbers, then with arguments of every form; the
    // host changes commands in between.
    void calls(const Proc &p, std::vector<Step> &steps) {
        for (int i = 1 + r.below(3); i > 0; i--) steps.push_back({"puts [" + callText(p, true) + "]"});
        for (int i = 0; i < 10 || r.chance(40); i++) {
            std::string c = callText(p, false);
            switch (r.below(6)) {
            case 0: steps.push_back({"set r [" + c + "]; puts $r"}); break;
            case 1: steps.push_back({"puts \"<[" + c + "]>\""}); break;
            case 2: steps.push_back({"puts [+ [" + c + "] 1]"}); break;
            case 3: {
                // arguments that turn between numbers and texts from pass to pass
                std::string loop = p.name;
                for (bool s : p.small) loop += s ? " $j" : r.chance(50) ? " $v" : " [* $j 2]";
                steps.push_back({"set j 0; while {< $j 3} {set j [+ $j 1]; if {== $j 2} {set v x$j} else {set v $j}; "
                                 "puts [" + loop + "]}"});
                break;
            }
            default: steps.push_back({"puts [" + c + "]"});
            }
            if (r.chance(8)) hostStep(p, steps);
        }
    }

    // A host change, then calls of the changed command and of the procedure being called,
    // whose body, compiled before the change, may call the changed one.
    void hostStep(const Proc &current, std::vector<Step> &steps) {
        const Proc &victim = r.pick(procs);
        switch (r.below(6)) {
        case 0:
            // deleted, then called, then defined again under the same name
            steps.push_back({Host::remove, victim.name});
            steps.push_back({"puts [" + callText(victim, true) + "]"});
            steps.push_back({"proc " + victim.name + " {a} {return [+ $a 1]}"});
            steps.push_back({"puts [" + victim.name + " 4]"});
            break;
        case 1: steps.push_back({Host::replace, victim.name}); break;
        case 2: steps.push_back({Host::registerOver, victim.name}); break;
        case 3:  // a built-in; not +, which counts the loops
            steps.push_back({Host::replace, r.chance(50) ? "*" : "<"});
            break;
        case 4:
            // from inside an evaluation: the command is swapped, then called in the same line
            steps.push_back({"swap " + victim.name + "; puts [" + callText(victim, true) + "]"});
            break;
        default:
            // from inside a procedure's body, which then calls what it deleted
            steps.push_back({"proc del" + std::to_string(steps.size()) + " {} {drop " + victim.name + "; return [" +
                             callText(victim, true) + "]}; puts [del" + std::to_string(steps.size()) + "]"});
        }
        steps.push_back({"puts [" + callText(victim, true) + "]"});
        steps.push_back({"puts [" + callText(current, true) + "]"});
    }
};

// The host's commands, the same in both interpreters.
ludexStatus hostValue(ludexInterp *in, int32_t argc, char **argv, void *) {
    std::string text = "h" + std::to_string(argc);
    for (int32_t i = 1; i < argc; i++) text.append(":").append(argv[i]);
    ludexSetResult(in, text.c_str());
    return ludexStatusOk;
}
ludexStatus hostSwap(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    return ludexCreateCommand(in, argv[1], hostValue, nullptr, nullptr);
}
ludexStatus hostDrop(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    return ludexDeleteCommand(in, argv[1]);
}
int capture(void *data, const char *text, size_t length) {
    ((std::string *)data)->append(text, length);
    return 0;
}

struct Outcome {
    ludexStatus status;
    std::string result, out;
    bool operator==(const Outcome &o) const { return status == o.status && result == o.result && out == o.out; }
};

// One step in one interpreter; a host step's outcome is that of its call.
Outcome runStep(ludexInterp *in, const Step &step, std::string &out,
                const std::function<ludexStatus(const char *)> &eval) {
    out.clear();
    ludexStatus status = ludexStatusOk;
    switch (step.host) {
    case Host::none: {
        std::vector<char> buf(step.line.begin(), step.line.end());  // a buffer, as the prompt's
        buf.push_back('\0');
        status = eval(buf.data());
        break;
    }
    case Host::remove: status = ludexDeleteCommand(in, step.name.c_str()); break;
    case Host::replace: status = ludexCreateCommand(in, step.name.c_str(), hostValue, nullptr, nullptr); break;
    case Host::registerOver: status = ludexRegisterCommand(in, step.name.c_str(), hostValue, nullptr); break;
    }
    return {status, in->result, out};
}

std::string describe(const Outcome &o) {
    return "status " + std::to_string((int)o.status) + ", result '" + o.result + "', output '" + o.out + "'";
}

// Nesting deep enough for recursion to meet it, shallow enough for a quick run under ASan.
const int32_t nesting = 150;

// Arithmetic in brackets, bodies and conditions meet the nesting bound where the framed
// way does, at every bound: nothing of a bracket or body that cannot begin runs.
TEST(LudexDifferential, NestedArithmeticAndBodiesMeetTheNestingBoundAsFramed) {
    const char *scripts[] = {
        "set v 0; set r [+ 1 [+ 1 [+ 1 [+ [set v 1] [* 2 [+ 1 1]]]]]]; puts $v/$r",
        "set v 0; + [+ [puts a] 1] [+ 2 [- [puts b] [set v 3]]]; puts $v",
        "set i 0; while {< $i 3} {set i [+ $i 1]; if {== $i 2} {puts [+ [+ $i 1] [set v $i]]} else {puts $i}}",
        "proc f {n} {if {> $n 0} {set x [+ [f [- $n 1]] [* $n 2]]} else {set x [+ 0 [puts deep]]}}; puts [f 3]",
        "set n 0; while {< $n 2} {set n [+ $n 1]; set s [- [+ [* $n $n] [/ 8 [+ $n 1]]] [+ [puts x] 1]]}; puts $s",
        "set i 0; while {< [+ $i [puts c]] 2} {set i [+ $i 1]; if {< [- $i [puts t]] 5} {puts [* $i [+ 1 1]]}}",
        "if {== 1 1} {puts x}; set i 0; while {< $i 2} {puts $i; set i [+ $i 1]}",
        "if {== 1 1} {if {== 2 2} {if {== 3 3} {puts deep}} else {puts no}}",
        // which failure comes first: the bound, or a variable that does not exist
        "set r [+ 1 [+ $none [* 2 [+ 1 1]]]]",
        "if {== 1 1} {while {< [+ $none 1] 2} {puts x}}",
        "set i 1; if {> [- [+ $i [* $i $none]] 1] 0} {puts yes}",
    };
    for (const char *script : scripts)
        for (int32_t levels = 1; levels <= 14; levels++) {
            Interp real;
            auto ref = std::make_unique<Ref>();
            ref->maxNesting = levels;
            ludexSetMaxNesting(&real.in, levels);
            std::string realOut, refOut;
            ludexSetOutput(&real.in, capture, &realOut);
            ludexSetOutput(&ref->in, capture, &refOut);
            ludexStatus a = real.eval(script), b = ludexref::refEval(ref.get(), script);
            EXPECT_EQ(a, b) << script << " at " << levels << " levels";
            EXPECT_EQ(real.result(), std::string(ref->in.result)) << script << " at " << levels << " levels";
            EXPECT_EQ(realOut, refOut) << script << " at " << levels << " levels";
        }
}

// A command replaced or deleted by a host's command while a loop, a condition or an
// arithmetic bracket that uses it runs: what comes after it meets the command as it is now.
TEST(LudexDifferential, CommandsChangedInsideLoopsAndBracketsAsFramed) {
    const char *scripts[] = {
        // a condition of brackets, and a plain one, after < is replaced
        "set i 0; while {< $i 3} {set i [+ $i 1]; set p 0; while {< [* $p 1] 2} {set p [+ $p 1]; if {== $i 2} {swap <}}; "
        "puts $i/$p}",
        // brackets of arithmetic after one that replaced or deleted their command (not the
        // command the brackets are words of: that one was found before its words were built)
        "set r [- [swap +] [+ 1 2]]; puts $r",
        "set r [* [swap -] [- [- 5 1] 1]]; puts $r",
        "puts [+ [drop *] [* 2 3]]",
        "set r [- 9 [* [swap +] [+ [+ 1 1] 1]]]; puts $r",
        // sets of arithmetic in a loop whose body replaces it
        "set i 0; while {< $i 3} {set i [+ $i 1]; set q [+ [* $i 2] 1]; puts $q; if {== $i 1} {swap *}}",
        "proc f {n} {set s 0; while {< $s 3} {set s [+ $s 1]; if {== $s 2} {drop +}}; return $s}; puts [f 1]",
    };
    for (const char *script : scripts) {
        Interp real;
        auto ref = std::make_unique<Ref>();
        std::string realOut, refOut;
        ludexSetOutput(&real.in, capture, &realOut);
        ludexSetOutput(&ref->in, capture, &refOut);
        for (ludexInterp *in : {&real.in, &ref->in}) {
            ludexRegisterCommand(in, "swap", hostSwap, nullptr);
            ludexRegisterCommand(in, "drop", hostDrop, nullptr);
        }
        ludexStatus a = real.eval(script), b = ludexref::refEval(ref.get(), script);
        EXPECT_EQ(a, b) << script;
        EXPECT_EQ(real.result(), std::string(ref->in.result)) << script;
        EXPECT_EQ(realOut, refOut) << script;
    }
}

// The generated scripts through ludexEval (under memoryLimit, 0 for none) and the
// reference, step by step.
void compareGenerated(size_t memoryLimit) {
    int scripts = 500, differing = 0, reported = 0;
    for (int seed = 1; seed <= scripts; seed++) {
        std::vector<Step> steps = Generator((uint64_t)seed).script();
        Interp real;
        auto ref = std::make_unique<Ref>();
        ref->maxNesting = nesting;
        ludexSetMaxNesting(&real.in, nesting);
        ludexSetMemoryLimit(&real.in, memoryLimit);
        std::string realOut, refOut;
        ludexSetOutput(&real.in, capture, &realOut);
        ludexSetOutput(&ref->in, capture, &refOut);
        for (ludexInterp *in : {&real.in, &ref->in}) {
            ludexRegisterCommand(in, "swap", hostSwap, nullptr);
            ludexRegisterCommand(in, "drop", hostDrop, nullptr);
        }
        for (size_t i = 0; i < steps.size(); i++) {
            Outcome a = runStep(&real.in, steps[i], realOut, [&](const char *text) { return real.eval(text); });
            Outcome b = runStep(&ref->in, steps[i], refOut,
                                [&](const char *text) { return ludexref::refEval(ref.get(), text); });
            if (a == b) continue;
            differing++;
            if (reported++ < 5) {
                std::string text;
                for (size_t j = 0; j <= i; j++)
                    text += steps[j].host == Host::none ? steps[j].line + "\n" : "(host: " + steps[j].name + ")\n";
                ADD_FAILURE() << "seed " << seed << ", step " << i << ":\n" << text << "  ludexEval: " << describe(a)
                              << "\n  reference: " << describe(b);
            }
            break;  // the rest of a script that parted says little more
        }
    }
    EXPECT_EQ(differing, 0) << "of " << scripts << " scripts";
}

TEST(LudexDifferential, GeneratedProcedureScriptsMatchTheFramedEvaluation) { compareGenerated(0); }

// A bound the scripts stay within changes nothing: counting is all it costs them.
TEST(LudexDifferential, AMemoryLimitNotReachedChangesNothing) { compareGenerated(64 << 20); }

}  // namespace
