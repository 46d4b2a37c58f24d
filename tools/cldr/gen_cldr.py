#!/usr/bin/env python3
"""Generates the compiled CLDR data of navo/internal/l10n from the npm packages cldr-core,
cldr-numbers-full and cldr-dates-full (version 48.2.0).

  tools/cldr/gen_cldr.py [--cache DIR] [--out DIR]

DIR of --cache holds the three packages unpacked as cldr-core/, cldr-numbers-full/ and
cldr-dates-full/ (scripts/install-deps.sh makes ~/.cache/pelko-cldr/48.2.0); without it the
packages are fetched with `npm pack` into a temporary folder. Writes data_blocks.cpp,
data_tables.cpp, data_plural.cpp and data_tags.cpp into --out (default src/navo/internal/l10n).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zlib

VERSION = "48.2.0"
PACKAGES = ["cldr-core", "cldr-numbers-full", "cldr-dates-full"]

LOCALES = """af af-NA ak am ar ar-AE ar-BH ar-DJ ar-DZ ar-EG ar-EH ar-ER ar-IL ar-IQ ar-JO ar-KM ar-KW ar-LB ar-LY ar-MA ar-MR ar-OM ar-PS ar-QA ar-SA ar-SD ar-SO ar-SS ar-SY ar-TD ar-TN ar-YE as az az-Latn ba be be-tarask bg bn bn-IN bs bs-Latn ca ca-AD ca-ES-valencia ca-FR ca-IT chr cs cv cy da da-GL de de-AT de-BE de-CH de-IT de-LI de-LU dsb el el-CY el-polyton en en-001 en-150 en-AE en-AG en-AI en-AS en-AT en-AU en-BB en-BE en-BI en-BM en-BS en-BW en-BZ en-CA en-CC en-CH en-CK en-CM en-CX en-CY en-CZ en-DE en-DG en-DK en-DM en-EE en-ER en-ES en-FI en-FJ en-FK en-FM en-FR en-GB en-GD en-GE en-GG en-GH en-GI en-GM en-GS en-GU en-GY en-HK en-HU en-ID en-IE en-IL en-IM en-IN en-IO en-IT en-JE en-JM en-JP en-KE en-KI en-KN en-KY en-LC en-LR en-LS en-LT en-LV en-MG en-MH en-MO en-MP en-MS en-MT en-MU en-MV en-MW en-MY en-NA en-NF en-NG en-NL en-NO en-NR en-NU en-NZ en-PG en-PH en-PK en-PL en-PN en-PR en-PT en-PW en-RO en-RW en-SB en-SC en-SD en-SE en-SG en-SH en-SI en-SK en-SL en-SS en-SX en-SZ en-TC en-TK en-TO en-TT en-TV en-TZ en-UA en-UG en-UM en-VC en-VG en-VI en-VU en-WS en-ZA en-ZM en-ZW es es-419 es-AR es-BO es-BR es-BZ es-CL es-CO es-CR es-CU es-DO es-EA es-EC es-GQ es-GT es-HN es-IC es-MX es-NI es-PA es-PE es-PH es-PR es-PY es-SV es-US es-UY es-VE et eu fa fa-AF fi fil fr fr-BE fr-BF fr-BI fr-BJ fr-BL fr-CA fr-CD fr-CF fr-CG fr-CH fr-CI fr-CM fr-DJ fr-DZ fr-GA fr-GF fr-GN fr-GP fr-GQ fr-HT fr-KM fr-LU fr-MA fr-MC fr-MF fr-MG fr-ML fr-MQ fr-MR fr-MU fr-NC fr-NE fr-PF fr-PM fr-RE fr-RW fr-SC fr-SN fr-SY fr-TD fr-TG fr-TN fr-VU fr-WF fr-YT ga ga-GB gd gl gu ha ha-GH ha-NE he hi hi-Latn hr hr-BA hsb ht hu hy id ig is it it-CH it-SM it-VA ja jv ka kk kk-Arab kk-Cyrl kk-KZ km kn ko ko-CN ko-KP kok kok-Deva ky lo lt lv mk ml mn mr ms ms-BN ms-ID ms-SG my nb nb-SJ ne ne-IN nl nl-AW nl-BE nl-BQ nl-CW nl-SR nl-SX nn no or pa pa-Guru pcm pl ps ps-PK pt pt-AO pt-CH pt-CV pt-GQ pt-GW pt-LU pt-MO pt-MZ pt-PT pt-ST pt-TL qu qu-BO qu-EC rm ro ro-MD ru ru-BY ru-KG ru-KZ ru-MD ru-UA sd sd-Arab shn shn-TH si sk sl so so-DJ so-ET so-KE sq sq-MK sq-XK sr sr-Cyrl sr-Cyrl-BA sr-Cyrl-ME sr-Cyrl-XK sr-Latn sr-Latn-BA sr-Latn-ME sr-Latn-XK sv sv-AX sv-FI sw sw-CD sw-KE sw-UG ta ta-LK ta-MY ta-SG te th ti ti-ER tk tr tr-CY uk ur ur-IN uz uz-Latn vi yo yo-BJ yue yue-Hans yue-Hant yue-Hant-CN yue-Hant-MO zh zh-Hans zh-Hans-HK zh-Hans-MO zh-Hans-MY zh-Hans-SG zh-Hant zh-Hant-HK zh-Hant-MO zh-Hant-MY zu""".split()

SKELETONS = ("E EEEEd EHm EHms Ed Eh Ehm Ehms H HHmm HHmmss Hm Hms Hmsv Hmsvvvv Hmv Hmvvvv Hv M "
             "MEEEEd MEd MMM MMMEEEEd MMMEd MMMM MMMMEEEEd MMMMEd MMMMd MMMMdd MMMd MMMdd MMd MMdd "
             "Md Mdd d h hm hms hmsv hmsvvvv hmv hmvvvv hv mmss ms y yM yMEEEEd yMEd yMM yMMM "
             "yMMMEEEEd yMMMEd yMMMM yMMMMEEEEd yMMMMEd yMMMMccccd yMMMMd yMMMd yMMdd yMd").split()
SLOTS = 276
PERIODS = ["am", "pm", "midnight", "noon", "morning1", "morning2", "afternoon1", "afternoon2",
           "evening1", "evening2", "night1", "night2"]
DAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"]
SYMBOLS = ["decimal", "group", "minusSign", "plusSign", "percentSign", "exponential", "infinity", "nan"]


def fetch(tmp):
    """Fetches and unpacks the three packages into the folder tmp."""
    subprocess.run(["npm", "pack", "--silent"] + [f"{p}@{VERSION}" for p in PACKAGES], cwd=tmp,
                   check=True, stdout=subprocess.DEVNULL)
    for p in PACKAGES:
        with tarfile.open(os.path.join(tmp, f"{p}-{VERSION}.tgz")) as t:
            for m in t.getmembers():
                m.name = p + m.name[len("package"):]
            t.extractall(tmp, filter="data")
    return tmp


class Cldr:
    def __init__(self, root):
        self.root = root
        self.cache = {}

    def load(self, *path):
        p = os.path.join(self.root, *path)
        if p not in self.cache:
            with open(p, encoding="utf-8") as f:
                self.cache[p] = json.load(f)
        return self.cache[p]

    def supp(self, name):
        return self.load("cldr-core", "supplemental", name + ".json")["supplemental"]


def locale_dir(tag):
    return "und" if tag == "" else tag


def slots_of(c, tag):
    """The 276 resolved values of a locale ("" when CLDR has none)."""
    loc = locale_dir(tag)
    v = [""] * SLOTS
    g = c.load("cldr-dates-full", "main", loc, "ca-gregorian.json")["main"][loc]["dates"]["calendars"]["gregorian"]
    base = 0
    for ctx in ("format", "stand-alone"):
        for width in ("abbreviated", "narrow", "wide"):
            m = g["months"][ctx][width]
            for i in range(12):
                v[base + i] = m.get(str(i + 1), "")
            base += 12
    base = 72
    for ctx in ("format", "stand-alone"):
        for width in ("abbreviated", "narrow", "short", "wide"):
            d = g["days"][ctx][width]
            for i in range(7):
                v[base + i] = d.get(DAYS[i], "")
            base += 7
    base = 128
    for width in ("abbreviated", "narrow", "wide"):
        p = g["dayPeriods"]["format"][width]
        for i, code in enumerate(PERIODS):
            v[base + i] = p.get(code, "")
        base += 12
    eras = g["eras"]
    for i, key in enumerate(("eraAbbr", "eraNarrow", "eraNames")):
        v[164 + 2 * i] = eras[key].get("0", "")
        v[164 + 2 * i + 1] = eras[key].get("1", "")

    def text(x):
        return x if isinstance(x, str) else (x.get("_value", "") if isinstance(x, dict) else "")

    for i, s in enumerate(("full", "long", "medium", "short")):
        v[170 + i] = text(g["dateFormats"].get(s, ""))
        v[174 + i] = text(g["timeFormats"].get(s, ""))
        v[178 + i] = text(g["dateTimeFormats"].get(s, ""))
        v[182 + i] = text(g.get("dateTimeFormats-atTime", {}).get("standard", {}).get(s, ""))
    z = c.load("cldr-dates-full", "main", loc, "timeZoneNames.json")["main"][loc]["dates"]["timeZoneNames"]
    v[186] = z.get("gmtFormat", "")
    v[187] = z.get("gmtZeroFormat", "")
    v[188] = z.get("hourFormat", "")
    utc = z.get("zone", {}).get("Etc", {}).get("UTC", {})
    v[189] = utc.get("long", {}).get("standard", "")
    v[190] = utc.get("short", {}).get("standard", "")
    af = g["dateTimeFormats"].get("availableFormats", {})
    for k, s in enumerate(SKELETONS):
        v[214 + k] = af.get(s, "")

    n = c.load("cldr-numbers-full", "main", loc, "numbers.json")["main"][loc]["numbers"]
    systems = c.supp("numberingSystems")["numberingSystems"]

    def number_values(ns):
        out = [systems.get(ns, {}).get("_digits", "")]
        sym = n.get("symbols-numberSystem-" + ns, {})
        out += [sym.get(s, "") for s in SYMBOLS]
        out.append(n.get("decimalFormats-numberSystem-" + ns, {}).get("standard", ""))
        out.append(n.get("percentFormats-numberSystem-" + ns, {}).get("standard", ""))
        return out

    ns = n["defaultNumberingSystem"]
    v[191:202] = number_values(ns)
    if ns != "latn":
        v[202:213] = number_values("latn")
    v[213] = str(n.get("minimumGroupingDigits", ""))
    return v


def parent_tag(c, tag, carried):
    """The nearest carried ancestor of a carried tag, after CLDR's parent locales."""
    parents = c.supp("parentLocales")["parentLocales"]["parentLocale"]
    t = tag
    while True:
        if t in parents:
            t = parents[t]
            if t in ("root", "und"):
                return ""
        elif "-" in t:
            t = t.rsplit("-", 1)[0]
        else:
            return ""
        if t in carried:
            return t


def u16(x):
    return bytes([(x >> 8) & 255, x & 255])


def c_bytes(name, data):
    lines = []
    for i in range(0, len(data), 24):
        lines.append("    " + ",".join(str(b) for b in data[i:i + 24]) + ",")
    return f"alignas(8) const unsigned char {name}[{max(len(data), 1)}] = {{\n" + "\n".join(lines) + "\n};\n"


def c_str(s):
    out = []
    for ch in s.encode("utf-8"):
        if ch in (0x22, 0x5C):
            out.append("\\" + chr(ch))
        elif 0x20 <= ch < 0x7F and ch != 0x3F:
            out.append(chr(ch))
        else:
            out.append("\\%03o" % ch)
    return '"' + "".join(out) + '"'


def c_u16_array(name, values):
    lines = []
    for i in range(0, len(values), 16):
        lines.append("    " + ",".join(str(x) for x in values[i:i + 16]) + ",")
    return f"const uint16_t {name}[{len(values)}] = {{\n" + "\n".join(lines) + "\n};\n"


def build_blocks(c, tags):
    carried = set(tags)
    records = [""] + tags
    index = {t: i for i, t in enumerate(records)}
    values = [slots_of(c, t) for t in records]
    parents = [0] + [index[parent_tag(c, t, carried)] for t in tags]

    def pool_entries(slot_ranges):
        strings, ids, entries, offsets = [], {}, [], [0]
        for r, t in enumerate(records):
            for lo, hi in slot_ranges:
                for s in range(lo, hi):
                    val = values[r][s]
                    inherited = "" if r == 0 else resolved[parents[r]][s]
                    if val == inherited:
                        continue
                    if val not in ids:
                        ids[val] = len(strings)
                        strings.append(val)
                    entries.append((s << 15) | ids[val])
            offsets.append(len(entries))
        return strings, entries, offsets

    # The resolved view the runtime rebuilds (nearest record that lists a slot wins).
    resolved = values
    out = {}
    for name, ranges in (("tables", [(191, 214)]), ("dates", [(0, 191), (214, 276)])):
        strings, entries, offsets = pool_entries(ranges)
        assert len(strings) < 32768
        enc = [s.encode("utf-8") for s in strings]
        assert all(len(e) <= 255 for e in enc)
        ent = b"".join(bytes([(e >> 16) & 255, (e >> 8) & 255, e & 255]) for e in entries)
        lens = bytes(len(e) for e in enc)
        sbytes = b"".join(enc)
        if name == "tables":
            sections = [" ".join(tags).encode(), b"".join(u16(p) for p in parents), ent, lens, sbytes]
        else:
            sections = [ent, lens, sbytes, b"", b""]
        raw = b"".join(sections)
        co = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
        comp = co.compress(raw) + co.flush()
        out[name] = (comp, [len(s) for s in sections], offsets, len(raw), len(entries), len(strings))
    return out, values, parents


def gen_blocks(c, outdir):
    blocks, _, _ = build_blocks(c, LOCALES)
    src = [HEADER, '#include "navo/internal/l10n/data.h"\n', "namespace navo::l10n::data {\n"]
    for name, (comp, lens, offsets, raw, nent, nstr) in blocks.items():
        cap = name.capitalize()
        src.append(f"// {name} block: {len(comp)} bytes compressed, {raw} inflated, {nent} entries, "
                   f"{nstr} strings.\n")
        src.append(c_bytes(f"k{cap}Block", comp))
        src.append(f"const size_t k{cap}BlockSize = {len(comp)};\n")
        src.append(f"const size_t k{cap}Inflated = {raw};\n")
        src.append(f"const uint32_t k{cap}Sections[5] = {{{', '.join(str(x) for x in lens)}}};\n")
        src.append(c_u16_array(f"k{cap}Offsets", offsets))
        src.append("\n")
    src.append("}  // namespace navo::l10n::data\n")
    write(outdir, "data_blocks.cpp", "".join(src))
    for name, (comp, lens, offsets, raw, nent, nstr) in blocks.items():
        print(f"{name}: compressed {len(comp)}, inflated {raw}, sections {lens}, entries {nent}, "
              f"strings {nstr}", file=sys.stderr)


def gen_tables(c, outdir):
    week = c.supp("weekData")["weekData"]
    first, mind = week["firstDay"], week["minDays"]
    regions = sorted(set(first) | set(mind))
    rows = []
    for r in regions:
        fd = DAYS.index(first.get(r, first["001"]))
        md = int(mind.get(r, mind["001"]))
        rows.append((r, (md << 4) | fd))
    time = c.supp("timeData")["timeData"]
    hours = []
    for k, v in time.items():
        p = v["_preferred"]
        hours.append((k.replace("_", "-"), "h" if p in "hK" else "H"))
    hours.sort()
    src = [HEADER, '#include "navo/internal/l10n/data.h"\n', "namespace navo::l10n::data {\n"]
    src.append(f"// CLDR week data: region, (minimal days << 4) | first day (0 Sunday).\n")
    src.append(f"constinit const WeekRow kWeek[{len(rows)}] = {{\n")
    src += [f'    {{"{r}", {b}}},\n' for r, b in rows]
    src.append("};\n")
    src.append(f"const size_t kWeekCount = {len(rows)};\n\n")
    src.append("// CLDR preferred hour: region or language-region key, 'H' or 'h'.\n")
    src.append(f"constinit const HourRow kHour[{len(hours)}] = {{\n")
    src += [f'    {{"{k}", \'{h}\'}},\n' for k, h in hours]
    src.append("};\n")
    src.append(f"const size_t kHourCount = {len(hours)};\n\n")
    src.append(f'const char kSkeletonList[] = "{" ".join(SKELETONS)}";\n')
    src.append("}  // namespace navo::l10n::data\n")
    write(outdir, "data_tables.cpp", "".join(src))
    print(f"week rows {len(rows)}, hour rows {len(hours)}, skeleton list {len(' '.join(SKELETONS))} bytes",
          file=sys.stderr)


# ---- plural rules ----

CATS = ["zero", "one", "two", "few", "many", "other"]


def rule_condition(text):
    return text.split("@")[0].strip()


def compile_condition(cond):
    """C++ expression over `o` for a CLDR plural condition."""
    ors = []
    for alt in cond.split(" or "):
        ands = []
        for rel in alt.split(" and "):
            m = re.fullmatch(r"\s*([niftvwce])\s*(?:%\s*(\d+))?\s*(!=|=)\s*([\d.,\s]+)", rel)
            if not m:
                raise ValueError("plural relation: " + rel)
            op, mod, eq, ranges = m.group(1), m.group(2), m.group(3), m.group(4)
            var = {"n": "o.I", "i": "o.I", "f": "o.F", "t": "o.T", "v": "uint64_t(o.V)",
                   "w": "uint64_t(o.W)", "c": "uint64_t(o.C)", "e": "uint64_t(o.C)"}[op]
            if mod:
                var = f"({var} % {mod}u)"
            tests = []
            for part in ranges.split(","):
                part = part.strip()
                if ".." in part:
                    lo, hi = part.split("..")
                    tests.append(f"({var} >= {lo}u && {var} <= {hi}u)" if lo != "0" else f"{var} <= {hi}u")
                else:
                    tests.append(f"{var} == {part}u")
            inside = " || ".join(tests)
            if op == "n":
                inside = f"(o.F == 0 && ({inside}))"  # a fraction never equals an integer value
            ands.append(f"({inside})" if eq == "=" else f"!({inside})")
        ors.append(" && ".join(ands))
    return " || ".join(f"({a})" for a in ors)


def plural_groups(data):
    groups = {}
    for lang, rules in data.items():
        key = tuple((cat, rule_condition(rules[f"pluralRule-count-{cat}"]))
                    for cat in CATS if f"pluralRule-count-{cat}" in rules and cat != "other")
        groups.setdefault(key, []).append(lang)
    other = groups.pop((), [])
    ordered = [((), sorted(other))] + sorted(((k, sorted(v)) for k, v in groups.items()),
                                             key=lambda kv: kv[1][0])
    return ordered


def gen_plural(c, outdir):
    src = [HEADER, '#include "navo/internal/l10n/data.h"\n', "namespace navo::l10n::data {\n"]
    for kind, name in (("cardinal", "plurals-type-cardinal"), ("ordinal", "plurals-type-ordinal")):
        file = "plurals" if kind == "cardinal" else "ordinals"
        data = c.supp(file)[name]
        groups = plural_groups(data)
        tags = sorted((lang.replace("_", "-"), i) for i, (_, langs) in enumerate(groups) for lang in langs)
        cap = kind.capitalize()
        src.append(f"// {len(tags)} language tags, {len(groups)} rules.\n")
        src.append(f"constinit const RuleRow k{cap}Tags[{len(tags)}] = {{\n")
        src += [f'    {{"{t}", {i}}},\n' for t, i in tags]
        src.append("};\n")
        src.append(f"const size_t k{cap}TagCount = {len(tags)};\n")
        src.append(f"const int k{cap}RuleCount = {len(groups)};\n\n")
        src.append(f"Plural Eval{cap}Rule(int rule, const Operands& o) {{\n  switch (rule) {{\n")
        for i, (key, langs) in enumerate(groups):
            if not key:
                continue
            src.append(f"    case {i}:  // {' '.join(langs)}\n")
            for cat, cond in key:
                src.append(f"      // {cat}: {cond}\n")
                src.append(f"      if ({compile_condition(cond)}) return Plural::{cat.capitalize()};\n")
            src.append("      return Plural::Other;\n")
        src.append("    default:\n      return Plural::Other;\n  }\n}\n\n")
        print(f"{kind}: {len(tags)} tags, {len(groups)} rules", file=sys.stderr)
    src.append("}  // namespace navo::l10n::data\n")
    write(outdir, "data_plural.cpp", "".join(src))


# ---- tags ----

def contained_regions(c, code, seen=None):
    cont = c.supp("territoryContainment")["territoryContainment"]
    out = set()
    for key in (code,):
        entry = cont.get(key)
        if not entry:
            continue
        for sub in entry.get("_contains", []):
            out.add(sub)
            out |= contained_regions(c, sub)
    return out


def gen_tags(c, outdir):
    likely = c.supp("likelySubtags")["likelySubtags"]
    aliases = c.supp("metadata")["metadata"]["alias"] if False else c.load(
        "cldr-core", "supplemental", "aliases.json")["supplemental"]["metadata"]["alias"]
    lang_alias = sorted((k.lower(), v["_replacement"]) for k, v in aliases["languageAlias"].items())
    script_alias = sorted((k, v["_replacement"]) for k, v in aliases["scriptAlias"].items())
    region_alias = sorted((k, v["_replacement"]) for k, v in aliases["territoryAlias"].items())
    variant_alias = sorted((k, v["_replacement"]) for k, v in aliases["variantAlias"].items())
    parents = sorted(c.supp("parentLocales")["parentLocales"]["parentLocale"].items())
    lm = c.supp("languageMatching")["languageMatching"]["written-new"]
    rules = lm["languageMatch"]
    variables = []
    for name, v in sorted(lm["matchVariables"].items()):
        regs = set()
        for part in v["_value"].split("+"):
            regs.add(part)
            regs |= contained_regions(c, part)
        variables.append((name, " ".join(sorted(regs))))

    def pairs(name, items):
        s = [f"constinit const Pair {name}[{len(items)}] = {{\n"]
        s += [f"    {{{c_str(k)}, {c_str(v)}}},\n" for k, v in items]
        s.append("};\n")
        s.append(f"const size_t {name}Count = {len(items)};\n\n")
        return s

    src = [HEADER, '#include "navo/internal/l10n/data.h"\n', "namespace navo::l10n::data {\n"]
    src += pairs("kLikely", sorted(likely.items()))
    src += pairs("kLanguageAlias", lang_alias)
    src += pairs("kScriptAlias", script_alias)
    src += pairs("kRegionAlias", region_alias)
    src += pairs("kVariantAlias", variant_alias)
    src += pairs("kParentLocale", [(k, "" if v in ("root", "und") else v) for k, v in parents])
    src += pairs("kMatchVariable", variables)
    src.append(f"constinit const MatchRow kMatchRules[{len(rules)}] = {{\n")
    for r in rules:
        src.append(f'    {{"{r["_desired"]}", "{r["_supported"]}", {r["_distance"]}, '
                   f'{"true" if r.get("_oneway") else "false"}}},\n')
    src.append("};\n")
    src.append(f"const size_t kMatchRuleCount = {len(rules)};\n")
    src.append("}  // namespace navo::l10n::data\n")
    write(outdir, "data_tags.cpp", "".join(src))
    print(f"likely {len(likely)}, language aliases {len(lang_alias)}, parents {len(parents)}, "
          f"match rules {len(rules)}", file=sys.stderr)


HEADER = ("// Generated by tools/cldr/gen_cldr.py from CLDR " + VERSION +
          " (npm cldr-core, cldr-numbers-full, cldr-dates-full). Do not edit.\n")


def write(outdir, name, text):
    with open(os.path.join(outdir, name), "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cache")
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "..", "src", "navo",
                                                  "internal", "l10n"))
    a = ap.parse_args()
    assert len(LOCALES) == 429 and LOCALES == sorted(LOCALES)
    if a.cache:
        generate(Cldr(a.cache), a.out)
    else:
        with tempfile.TemporaryDirectory(prefix="pelko-cldr-") as tmp:
            generate(Cldr(fetch(tmp)), a.out)


def generate(c, out):
    gen_blocks(c, out)
    gen_tables(c, out)
    gen_plural(c, out)
    gen_tags(c, out)


if __name__ == "__main__":
    main()
