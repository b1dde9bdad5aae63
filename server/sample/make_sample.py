#!/usr/bin/env python3
"""Writes the sample data of velkor-server: static.json (set 17 definitions) and analysis.json
(an analysis product). Names and keys come from tests/fixtures/reference/; every cost, trait
membership, threshold, recipe, icon path and statistic is invented. Deterministic: run it again
after changing it and commit both files."""
import json
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "..", "..", "tests", "fixtures", "reference")
rng = random.Random(17)


def read_tsv(name):
    with open(os.path.join(REFERENCE, name), encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]


heroes = [(key, name) for key, name, _code in read_tsv("set17_heroes.tsv")]
traits = [(key, name) for key, name in read_tsv("set17_traits.tsv")]
completed = [(key, name) for key, name in read_tsv("set17_items.tsv")]
COMPONENTS = [
    ("TFT_Item_BFSword", "暴风大剑"), ("TFT_Item_RecurveBow", "反曲之弓"),
    ("TFT_Item_NeedlesslyLargeRod", "无用大棒"), ("TFT_Item_TearOfTheGoddess", "女神之泪"),
    ("TFT_Item_ChainVest", "锁子甲"), ("TFT_Item_NegatronCloak", "负极斗篷"),
    ("TFT_Item_GiantsBelt", "巨人腰带"), ("TFT_Item_SparringGloves", "拳套"),
]


def icon(kind, key):
    return f"ASSETS/Maps/TFT/Icons/{kind}/{key}.TFT_Set17.tex"


# --- static definitions ---
trait_levels = {}
static_traits = []
for key, name in traits:
    levels = rng.choice([[2, 4, 6], [3, 5, 7], [2, 3, 4, 5], [1], [2, 4, 6, 8]])
    trait_levels[key] = levels
    static_traits.append({"apiName": key, "name": name, "icon": icon("Traits", key),
                          "effects": [{"minUnits": n, "style": i + 1} for i, n in enumerate(levels)]})

origins, classes = traits[:12], traits[12:]
hero_cost, hero_traits = {}, {}
static_champions = []
for i, (key, name) in enumerate(heroes):
    cost = 1 + (i * 7) % 5
    own = [origins[i % len(origins)], classes[(i * 5) % len(classes)]]
    if i % 4 == 0:
        own.append(origins[(i // 4 + 3) % len(origins)])
    own = list(dict.fromkeys(own))
    hero_cost[key] = cost
    hero_traits[key] = [k for k, _ in own]
    static_champions.append({"apiName": key, "name": name, "cost": cost, "traits": [n for _, n in own],
                             "squareIcon": icon("Champions", key + "_Square"),
                             "tileIcon": icon("Champions", key + "_Tile")})
# Non-playable entries the client must leave out.
static_champions.append({"apiName": "TFT17_Summon", "name": "召唤物", "cost": 0, "traits": [], "squareIcon": ""})

static_items = []
for key, name in COMPONENTS:
    static_items.append({"apiName": key, "name": name, "desc": "", "icon": icon("Items", key), "composition": []})
for i, (key, name) in enumerate(completed):
    a, b = COMPONENTS[i % 8][0], COMPONENTS[(i * 3 + 1) % 8][0]
    static_items.append({"apiName": key, "name": name, "desc": "", "icon": icon("Items", key), "composition": [a, b]})
emblems = []
for key, name in traits[:12]:
    item_key = "TFT17_Item_" + key.split("_", 1)[1] + "EmblemItem"
    emblems.append(item_key)
    static_items.append({"apiName": item_key, "name": name + "纹章", "desc": f"携带者获得【{name}】羁绊。",
                         "icon": icon("Items", item_key), "composition": ["TFT_Item_SparringGloves", "TFT_Item_BFSword"]})
static_doc = {"sets": {"17": {"name": "Set 17", "traits": static_traits, "champions": static_champions}},
              "items": static_items}

# --- analysis ---
completed_keys = [k for k, _ in completed]
TOTAL_PARTICIPANTS = 96000


def units_with(trait):
    return [k for k, _ in heroes if trait in hero_traits[k]]


def item_set_score(avg_placement, count, prior_games=50):
    """The recommendation score the screens explain: the average placement shrunk towards the
    middle (4.5) by the number of games, mapped to 0-100 with 1st = 100 and 4.5 = 50."""
    shrunk = (avg_placement * count + 4.5 * prior_games) / (count + prior_games)
    return round(max(0.0, min(100.0, 100 - (shrunk - 1) * 50 / 3.5)), 1)


def row(key, count, total):
    return {"id": key, "count": count, "rate": round(count / total, 3)}


compositions = []
for c in range(14):
    trait_key, trait_name = origins[c % len(origins)] if c < 12 else classes[c % len(classes)]
    core = units_with(trait_key)
    others = [k for k, _ in heroes if k not in core]
    rng.shuffle(others)
    board = (core + others)[:8]
    board.sort(key=lambda k: -hero_cost[k])
    # Heroes not on the board, in the shuffled order: the only source of extra units, so that no
    # list below names a hero twice.
    bench = [k for k in others if k not in board]
    carry = board[0]
    samples = max(40, int(4200 / (1 + c * 0.6)) + rng.randint(-150, 150))
    place = round(3.6 + c * 0.14 + rng.uniform(-0.2, 0.2), 2)
    top4 = round(max(0.2, min(0.8, 0.68 - c * 0.03 + rng.uniform(-0.03, 0.03))), 3)
    win = round(top4 / 4 + rng.uniform(0, 0.03), 3)
    with_emblem = c % 3 == 0
    label_emblems = [emblems[c % len(emblems)]] if with_emblem else []
    threes = [] if c % 5 == 4 else [row(k, int(samples * r), samples) for k, r in
                                     zip([b for b in board if hero_cost[b] <= 2][:2], [0.6 - c * 0.02, 0.3])]
    common = [row(k, int(samples * (0.98 - i * 0.06)), samples) for i, k in enumerate(board + bench[:3])]
    trait_counts = {}
    for k in board:
        for t in hero_traits[k]:
            trait_counts[t] = trait_counts.get(t, 0) + 1
    common_traits = [row(t, int(samples * (0.95 - i * 0.1)), samples)
                     for i, t in enumerate(sorted(trait_counts, key=lambda t: -trait_counts[t])[:5])]

    def item_set(items, scale, special=False):
        count = max(5, int(samples * scale))
        rng.uniform(0, 0.5)  # keeps the generator's sequence, and so every other figure, as it was
        set_place = round(place - (0.3 if not special else 0.1) + rng.uniform(-0.2, 0.3), 2)
        return {"items": items, "count": count, "rate": round(count / samples, 3), "score": item_set_score(set_place, count),
                "avg_placement": set_place,
                "top4_rate": round(top4 + rng.uniform(-0.05, 0.05), 3), "win_rate": round(win + rng.uniform(-0.02, 0.02), 3)}

    rankings = []
    for u, unit in enumerate(board[:3]):
        picks = rng.sample(completed_keys, 5)
        sets = [item_set(picks[:3], 0.3), item_set(picks[1:4], 0.18), item_set([picks[0], picks[2], picks[4]], 0.1)]
        sets.sort(key=lambda s: (-s["score"], -s["count"]))
        specials = [item_set([label_emblems[0], picks[0], picks[1]], 0.08, True)] if with_emblem and u < 2 else []
        rankings.append({"unit_id": unit, "item_sets": sets, "special_item_sets": specials})
    itemization = [{"unit_id": unit, "top_items": [row(k, int(samples * r), samples) for k, r in
                                                     zip(rng.sample(completed_keys, 4), [0.42, 0.3, 0.12, 0.2])]}
                   for unit in board[3:6]]
    variants_by_level = []
    if c % 7 != 6:
        for level, rate in ((8, 0.55), (9, 0.3)):
            size = level
            pool = board + bench
            variants_by_level.append({
                "board_level": level, "cluster_rate": rate,
                "core_units": [{"id": k} for k in board[:6]],
                "variants": [
                    {"board_units": [{"id": k} for k in pool[:size]], "flex_units": [{"id": k} for k in pool[6:size]],
                     "sample_count": int(samples * rate * 0.6), "avg_placement": round(place - 0.1, 2),
                     "emblems": label_emblems},
                    {"board_units": [{"id": k} for k in pool[:6] + bench[3:3 + size - 6]],
                     "flex_units": [{"id": k} for k in bench[3:3 + size - 6]],
                     "sample_count": int(samples * rate * 0.3), "avg_placement": round(place + 0.2, 2), "emblems": []},
                ]})
    compositions.append({
        "cluster_id": f"sample-{c + 1:02d}",
        "label": f"{trait_name}{'' if c < 12 else '运营'}",
        "signature_units": [{"id": k} for k in board[:3]],
        "label_emblems": label_emblems,
        "sample_count": samples,
        "avg_placement": place,
        "top4_rate": top4,
        "win_rate": win,
        "carry_units": [{"id": carry}],
        "common_units": common,
        "three_star_units": threes,
        "common_traits": common_traits,
        "variants_by_level": variants_by_level,
        "item_set_rankings": rankings,
        "itemization": itemization,
    })
compositions.sort(key=lambda comp: comp["avg_placement"])

analysis = {
    "schema_version": 3,
    "algorithm_version": "sample-1",
    "filters": {"tft_set_number": 17, "patch": "17.1", "queue_id": 1100},
    "generated_at": "2026-12-01T08:00:00Z",
    "total_matches": TOTAL_PARTICIPANTS // 8,
    "total_participants": TOTAL_PARTICIPANTS,
    "compositions": compositions,
}

for name, doc in (("static.json", static_doc), ("analysis.json", analysis)):
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=False, indent=1)
        f.write("\n")
