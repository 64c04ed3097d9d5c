// SPDX-License-Identifier: MIT
#include "OutlineRules.h"

namespace ostrel {
namespace {

using Kind = CodeOutline::Kind;

OutlineRules make(std::initializer_list<std::pair<const char*, Kind>> patterns, OutlineRules::Flags flags)
{
    OutlineRules rules;
    rules.flags = flags;
    for (const auto& [expression, kind] : patterns) {
        const std::string_view text(expression);
        rules.patterns.push_back({LinePattern::compile(text, true), kind, text.find("(?<detail>") != std::string_view::npos});
    }
    return rules;
}

} // namespace

const OutlineRules& OutlineRules::swift()
{
    static const OutlineRules rules = make(
        {
            {R"re(^\s*(?:(?:@[\w.]+(?:\([^)]*\))?|(?:public|private|internal|fileprivate|open|package)(?:\(set\))?|static|final|override|mutating|nonmutating|nonisolated|convenience|required|indirect|lazy|weak|unowned|dynamic|optional|isolated|consuming|borrowing|distributed|class(?=\s+(?:func|var|subscript)))\s+)*(?:final\s+)?class\s+([A-Za-z_]\w*))re", Kind::type},
            {R"re(^\s*(?:(?:@[\w.]+(?:\([^)]*\))?|(?:public|private|internal|fileprivate|open|package)(?:\(set\))?|static|final|override|mutating|nonmutating|nonisolated|convenience|required|indirect|lazy|weak|unowned|dynamic|optional|isolated|consuming|borrowing|distributed|class(?=\s+(?:func|var|subscript)))\s+)*(?:struct|actor)\s+([A-Za-z_]\w*))re", Kind::type},
            {R"re(^\s*(?:(?:@[\w.]+(?:\([^)]*\))?|(?:public|private|internal|fileprivate|open|package)(?:\(set\))?|static|final|override|mutating|nonmutating|nonisolated|convenience|required|indirect|lazy|weak|unowned|dynamic|optional|isolated|consuming|borrowing|distributed|class(?=\s+(?:func|var|subscript)))\s+)*protocol\s+([A-Za-z_]\w*))re", Kind::interface},
            {R"re(^\s*(?:(?:@[\w.]+(?:\([^)]*\))?|(?:public|private|internal|fileprivate|open|package)(?:\(set\))?|static|final|override|mutating|nonmutating|nonisolated|convenience|required|indirect|lazy|weak|unowned|dynamic|optional|isolated|consuming|borrowing|distributed|class(?=\s+(?:func|var|subscript)))\s+)*enum\s+([A-Za-z_]\w*))re", Kind::enumeration},
            {R"re(^\s*(?:(?:@[\w.]+(?:\([^)]*\))?|(?:public|private|internal|fileprivate|open|package)(?:\(set\))?|static|final|override|mutating|nonmutating|nonisolated|convenience|required|indirect|lazy|weak|unowned|dynamic|optional|isolated|consuming|borrowing|distributed|class(?=\s+(?:func|var|subscript)))\s+)*extension\s+([A-Za-z_][\w.]*))re", Kind::extension},
            {R"re(^\s*(?:(?:@[\w.]+(?:\([^)]*\))?|(?:public|private|internal|fileprivate|open|package)(?:\(set\))?|static|final|override|mutating|nonmutating|nonisolated|convenience|required|indirect|lazy|weak|unowned|dynamic|optional|isolated|consuming|borrowing|distributed|class(?=\s+(?:func|var|subscript)))\s+)*func\s+([^\s(<]+))re", Kind::function},
            {R"re(^\s*(?:(?:@[\w.]+(?:\([^)]*\))?|(?:public|private|internal|fileprivate|open|package)(?:\(set\))?|static|final|override|mutating|nonmutating|nonisolated|convenience|required|indirect|lazy|weak|unowned|dynamic|optional|isolated|consuming|borrowing|distributed|class(?=\s+(?:func|var|subscript)))\s+)*(init[?!]?|deinit|subscript)\b)re", Kind::initializer},
            {R"re(^\s*(?:(?:@[\w.]+(?:\([^)]*\))?|(?:public|private|internal|fileprivate|open|package)(?:\(set\))?|static|final|override|mutating|nonmutating|nonisolated|convenience|required|indirect|lazy|weak|unowned|dynamic|optional|isolated|consuming|borrowing|distributed|class(?=\s+(?:func|var|subscript)))\s+)*typealias\s+([A-Za-z_]\w*))re", Kind::alias},
            {R"re(^\s*(?:(?:@[\w.]+(?:\([^)]*\))?|(?:public|private|internal|fileprivate|open|package)(?:\(set\))?|static|final|override|mutating|nonmutating|nonisolated|convenience|required|indirect|lazy|weak|unowned|dynamic|optional|isolated|consuming|borrowing|distributed|class(?=\s+(?:func|var|subscript)))\s+)*(?:var|let)\s+\(?([A-Za-z_]\w*))re", Kind::property},
            {R"re(^\s*(?:indirect\s+)?case\s+([A-Za-z_]\w*)(?!\s*(?:\.|:|let|var|is)))re", Kind::property},
            {R"re(^\s*macro\s+([A-Za-z_]\w*))re", Kind::macro},
        },
        {true, false, true, false, false});
    return rules;
}

const OutlineRules& OutlineRules::script()
{
    static const OutlineRules rules = make(
        {
            {R"re(^\s*(?:(?:export|default|declare|abstract|public|private|protected|static|readonly|async|override|accessor)\s+)*class\s+([A-Za-z_$][\w$]*))re", Kind::type},
            {R"re(^\s*(?:(?:export|default|declare|abstract|public|private|protected|static|readonly|async|override|accessor)\s+)*interface\s+([A-Za-z_$][\w$]*))re", Kind::interface},
            {R"re(^\s*(?:(?:export|default|declare|abstract|public|private|protected|static|readonly|async|override|accessor)\s+)*(?:const\s+)?enum\s+([A-Za-z_$][\w$]*))re", Kind::enumeration},
            {R"re(^\s*(?:(?:export|default|declare|abstract|public|private|protected|static|readonly|async|override|accessor)\s+)*type\s+([A-Za-z_$][\w$]*)\s*(?:<[^=]*>)?\s*=)re", Kind::alias},
            {R"re(^\s*(?:(?:export|default|declare|abstract|public|private|protected|static|readonly|async|override|accessor)\s+)*(?:namespace|module)\s+([A-Za-z_$][\w$.]*))re", Kind::module},
            {R"re(^\s*(?:(?:export|default|declare|abstract|public|private|protected|static|readonly|async|override|accessor)\s+)*function\s*\*?\s*([A-Za-z_$][\w$]*))re", Kind::function},
            {R"re(^\s*(?:(?:export|default|declare|abstract|public|private|protected|static|readonly|async|override|accessor)\s+)*(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=]*)?=\s*(?:async\s+)?(?:function\b|(?:\([^)]*\)|[A-Za-z_$][\w$]*)\s*(?::[^=]*)?=>))re", Kind::function},
            {R"re(^\s*(?:(?:export|default|declare|abstract|public|private|protected|static|readonly|async|override|accessor)\s+)*(?:const|let|var)\s+([A-Za-z_$][\w$]*))re", Kind::constant},
            {R"re(^\s*(?:(?:export|default|declare|abstract|public|private|protected|static|readonly|async|override|accessor)\s+)*(?:get\s+|set\s+)?\*?\s*((?!(?:if|for|while|switch|catch|return|function|new|typeof|await|else|do|try|with|super|this)\b)[A-Za-z_$#][\w$]*)\s*(?:<[^>]*>)?\s*\(.*$)re", Kind::method},
        },
        {true, true, false, false, false});
    return rules;
}

const OutlineRules& OutlineRules::go()
{
    static const OutlineRules rules = make(
        {
            {R"re(^func\s+\(\s*\w*\s*\*?\s*(?<detail>[A-Za-z_]\w*)[^)]*\)\s*([A-Za-z_]\w*))re", Kind::method},
            {R"re(^func\s+([A-Za-z_]\w*))re", Kind::function},
            {R"re(^type\s+([A-Za-z_]\w*)\s+(?:struct))re", Kind::type},
            {R"re(^type\s+([A-Za-z_]\w*)\s+interface)re", Kind::interface},
            {R"re(^type\s+([A-Za-z_]\w*))re", Kind::alias},
            {R"re(^(?:const|var)\s+([A-Za-z_]\w*))re", Kind::constant},
        },
        {true, true, false, false, true});
    return rules;
}

const OutlineRules& OutlineRules::rust()
{
    static const OutlineRules rules = make(
        {
            {R"re(^\s*(?:(?:pub(?:\([^)]*\))?|async|unsafe|const|extern(?:\s+"[^"]*")?|default)\s+)*struct\s+([A-Za-z_]\w*))re", Kind::type},
            {R"re(^\s*(?:(?:pub(?:\([^)]*\))?|async|unsafe|const|extern(?:\s+"[^"]*")?|default)\s+)*enum\s+([A-Za-z_]\w*))re", Kind::enumeration},
            {R"re(^\s*(?:(?:pub(?:\([^)]*\))?|async|unsafe|const|extern(?:\s+"[^"]*")?|default)\s+)*trait\s+([A-Za-z_]\w*))re", Kind::interface},
            {R"re(^\s*(?:(?:pub(?:\([^)]*\))?|async|unsafe|const|extern(?:\s+"[^"]*")?|default)\s+)*impl(?:\s*<[^>]*>)?\s+(?:[\w:<>, ]+\s+for\s+)?([A-Za-z_][\w:]*))re", Kind::extension},
            {R"re(^\s*(?:(?:pub(?:\([^)]*\))?|async|unsafe|const|extern(?:\s+"[^"]*")?|default)\s+)*fn\s+([A-Za-z_]\w*))re", Kind::function},
            {R"re(^\s*(?:(?:pub(?:\([^)]*\))?|async|unsafe|const|extern(?:\s+"[^"]*")?|default)\s+)*mod\s+([A-Za-z_]\w*))re", Kind::module},
            {R"re(^\s*(?:(?:pub(?:\([^)]*\))?|async|unsafe|const|extern(?:\s+"[^"]*")?|default)\s+)*type\s+([A-Za-z_]\w*))re", Kind::alias},
            {R"re(^\s*(?:(?:pub(?:\([^)]*\))?|async|unsafe|const|extern(?:\s+"[^"]*")?|default)\s+)*(?:static|const)\s+(?:mut\s+)?([A-Za-z_]\w*)\s*:)re", Kind::constant},
            {R"re(^\s*macro_rules!\s*([A-Za-z_]\w*))re", Kind::macro},
        },
        {false, false, false, false, false});
    return rules;
}

const OutlineRules& OutlineRules::cFamily()
{
    static const OutlineRules rules = make(
        {
            {R"re(^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:\w+\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{]*)?\{?\s*$)re", Kind::type},
            {R"re(^\s*(?:typedef\s+)?enum\s+(?:class\s+|struct\s+)?([A-Za-z_]\w*))re", Kind::enumeration},
            {R"re(^\s*namespace\s+([A-Za-z_][\w:]*))re", Kind::module},
            {R"re(^\s*@(?:interface|implementation)\s+([A-Za-z_]\w*))re", Kind::type},
            {R"re(^\s*@protocol\s+([A-Za-z_]\w*))re", Kind::interface},
            {R"re(^\s*[-+]\s*\([^)]*\)\s*([A-Za-z_]\w*(?::)?))re", Kind::method},
            {R"re(^\s*#define\s+([A-Za-z_]\w*))re", Kind::macro},
            {R"re(^(?!\s*(?:if|for|while|switch|return|else|do|case|sizeof|catch|delete|new)\b)\s*(?:[\w:*&<>,~]+\s+)+\**&?\s*((?:[A-Za-z_]\w*::)*~?[A-Za-z_]\w*)\s*\([^;]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:->\s*[\w:<>*&]+\s*)?\{?\s*$)re", Kind::function},
        },
        {true, false, false, false, true});
    return rules;
}

const OutlineRules& OutlineRules::java()
{
    static const OutlineRules rules = make(
        {
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|static|final|abstract|sealed|open|override|virtual|async|partial|readonly|synchronized|native|transient|volatile|default|strictfp|implicit|lazy|case|data|inline|external|unsafe|extern|new)\s+)*(?:class|record|object|struct)\s+([A-Za-z_]\w*))re", Kind::type},
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|static|final|abstract|sealed|open|override|virtual|async|partial|readonly|synchronized|native|transient|volatile|default|strictfp|implicit|lazy|case|data|inline|external|unsafe|extern|new)\s+)*(?:interface|trait)\s+([A-Za-z_]\w*))re", Kind::interface},
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|static|final|abstract|sealed|open|override|virtual|async|partial|readonly|synchronized|native|transient|volatile|default|strictfp|implicit|lazy|case|data|inline|external|unsafe|extern|new)\s+)*enum\s+([A-Za-z_]\w*))re", Kind::enumeration},
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|static|final|abstract|sealed|open|override|virtual|async|partial|readonly|synchronized|native|transient|volatile|default|strictfp|implicit|lazy|case|data|inline|external|unsafe|extern|new)\s+)*(?:namespace|package)\s+([A-Za-z_][\w.]*))re", Kind::module},
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|static|final|abstract|sealed|open|override|virtual|async|partial|readonly|synchronized|native|transient|volatile|default|strictfp|implicit|lazy|case|data|inline|external|unsafe|extern|new)\s+)*(?:def|fun)\s+([A-Za-z_]\w*))re", Kind::function},
            {R"re(^(?!\s*(?:if|for|while|switch|return|else|do|case|catch|new|throw|synchronized)\b)\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|static|final|abstract|sealed|open|override|virtual|async|partial|readonly|synchronized|native|transient|volatile|default|strictfp|implicit|lazy|case|data|inline|external|unsafe|extern|new)\s+)*(?:[\w.<>\[\],?]+\s+)*([A-Za-z_]\w*)\s*\([^;]*$)re", Kind::method},
        },
        {true, false, false, false, false});
    return rules;
}

const OutlineRules& OutlineRules::kotlin()
{
    static const OutlineRules rules = make(
        {
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|open|abstract|sealed|final|override|data|inline|value|enum|annotation|companion|suspend|operator|infix|tailrec|external|lateinit|const|inner|expect|actual)\s+)*(?:class|object)\s+([A-Za-z_]\w*))re", Kind::type},
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|open|abstract|sealed|final|override|data|inline|value|enum|annotation|companion|suspend|operator|infix|tailrec|external|lateinit|const|inner|expect|actual)\s+)*interface\s+([A-Za-z_]\w*))re", Kind::interface},
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|open|abstract|sealed|final|override|data|inline|value|enum|annotation|companion|suspend|operator|infix|tailrec|external|lateinit|const|inner|expect|actual)\s+)*fun\s+(?:<[^>]*>\s*)?(?:[\w.]+\.)?([A-Za-z_]\w*))re", Kind::function},
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|open|abstract|sealed|final|override|data|inline|value|enum|annotation|companion|suspend|operator|infix|tailrec|external|lateinit|const|inner|expect|actual)\s+)*typealias\s+([A-Za-z_]\w*))re", Kind::alias},
            {R"re(^\s*(?:(?:@\w+(?:\([^)]*\))?|public|private|protected|internal|open|abstract|sealed|final|override|data|inline|value|enum|annotation|companion|suspend|operator|infix|tailrec|external|lateinit|const|inner|expect|actual)\s+)*(?:val|var)\s+([A-Za-z_]\w*))re", Kind::property},
        },
        {true, false, true, false, false});
    return rules;
}

const OutlineRules& OutlineRules::php()
{
    static const OutlineRules rules = make(
        {
            {R"re(^\s*(?:(?:abstract|final|readonly)\s+)*class\s+([A-Za-z_]\w*))re", Kind::type},
            {R"re(^\s*(?:interface|trait)\s+([A-Za-z_]\w*))re", Kind::interface},
            {R"re(^\s*enum\s+([A-Za-z_]\w*))re", Kind::enumeration},
            {R"re(^\s*namespace\s+([A-Za-z_][\w\\]*))re", Kind::module},
            {R"re(^\s*(?:(?:public|private|protected|static|abstract|final)\s+)*function\s+&?([A-Za-z_]\w*))re", Kind::function},
        },
        {true, false, false, true, false});
    return rules;
}

const OutlineRules& OutlineRules::shell()
{
    static const OutlineRules rules = make(
        {
            {R"re(^\s*function\s+([A-Za-z_][\w:.-]*))re", Kind::function},
            {R"re(^\s*([A-Za-z_][\w:.-]*)\s*\(\)\s*\{?)re", Kind::function},
        },
        {true, false, false, true, false});
    return rules;
}

const OutlineRules& OutlineRules::generic()
{
    static const OutlineRules rules = make(
        {
            {R"re(^\s*(?:(?:public|private|protected|export|static|async)\s+)*(?:class|struct|record|object)\s+([A-Za-z_]\w*))re", Kind::type},
            {R"re(^\s*(?:(?:public|private|protected|export)\s+)*(?:interface|protocol|trait)\s+([A-Za-z_]\w*))re", Kind::interface},
            {R"re(^\s*(?:(?:public|private|protected|export)\s+)*enum\s+([A-Za-z_]\w*))re", Kind::enumeration},
            {R"re(^\s*(?:(?:public|private|protected|export|static|async|pub)\s+)*(?:func|function|fn|def|fun|sub|proc)\s+([A-Za-z_]\w*))re", Kind::function},
        },
        {true, false, false, false, false});
    return rules;
}

const OutlinePatterns& OutlinePatterns::shared()
{
    static const OutlinePatterns patterns{
        LinePattern::compile(R"re(^(\s*)class\s+([A-Za-z_]\w*))re", true), // pythonClass
        LinePattern::compile(R"re(^(\s*)(?:async\s+)?def\s+([A-Za-z_]\w*))re", true), // pythonDef
        LinePattern::compile(R"re(^([A-Z_][A-Z0-9_]*)\s*(?::[^=]*)?=[^=])re", true), // pythonConstant
        LinePattern::compile(R"re(^\s*(class|module)\s+([A-Z][\w:]*))re", true), // rubyClass
        LinePattern::compile(R"re(^\s*def\s+((?:self\.)?[A-Za-z_]\w*[?!=]?))re", true), // rubyDef
        LinePattern::compile(R"re(^\s*(?:class|module|def|if|unless|while|until|case|begin|for)\b|\bdo\s*(?:\|[^|]*\|)?\s*$)re", true), // rubyOpens
        LinePattern::compile(R"re(^([A-Za-z0-9_./%-][A-Za-z0-9_./% -]*?)\s*:(?!=))re", true), // makeTarget
    };
    return patterns;
}

} // namespace ostrel
