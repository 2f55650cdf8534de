// The built-in example documents of Help > Examples. Each shows one thing a JSON document often holds.
#include "app/Examples.h"

// Holds the example texts as raw string literals, so quotes and backslashes reach the JSON parser
// as typed: \n in "multiLine" stays two characters until JSON decodes it. A text ends at the first
// )json" and must not contain that sequence itself. The views point into literals, which live as
// long as the program, so nothing is copied or freed. The size 10 is repeated in the header's
// declaration and must change with it; an extra entry fails to compile, but a missing one leaves
// an empty caption and text at the end. Reordering entries changes their menu positions and
// document names.
const std::array<TExample, 10> Examples = {{
    {"Contact card (nested objects)", R"json({
  "firstName": "Ada",
  "lastName": "Lovelace",
  "born": 1815,
  "active": false,
  "address": {
    "street": "12 St James's Square",
    "city": "London",
    "country": "United Kingdom",
    "location": {
      "lat": 51.5074,
      "lon": -0.1348
    }
  },
  "phoneNumbers": [
    { "type": "home", "number": "+44 20 7946 0018" },
    { "type": "office", "number": "+44 20 7946 0019" }
  ],
  "spouse": null
})json"},

    {"Book list (array of records)", R"json([
  {
    "isbn": "978-0-201-63361-0",
    "title": "Design Patterns",
    "authors": ["Erich Gamma", "Richard Helm", "Ralph Johnson", "John Vlissides"],
    "year": 1994,
    "pages": 395,
    "price": 54.99,
    "inStock": true
  },
  {
    "isbn": "978-0-13-110362-7",
    "title": "The C Programming Language",
    "authors": ["Brian W. Kernighan", "Dennis M. Ritchie"],
    "year": 1988,
    "pages": 272,
    "price": 67.5,
    "inStock": false
  },
  {
    "isbn": "978-0-262-03384-8",
    "title": "Introduction to Algorithms",
    "authors": ["Thomas H. Cormen", "Charles E. Leiserson", "Ronald L. Rivest", "Clifford Stein"],
    "year": 2009,
    "pages": 1312,
    "price": 99.0,
    "inStock": true
  }
])json"},

    {"Application settings", R"json({
  "version": 3,
  "window": {
    "width": 1024,
    "height": 768,
    "maximized": false,
    "theme": "dark"
  },
  "editor": {
    "fontFamily": "DejaVu Sans Mono",
    "fontSize": 11,
    "tabWidth": 4,
    "wordWrap": false,
    "rulers": [80, 120]
  },
  "recentProjects": [
    "/home/ada/projects/engine",
    "/home/ada/projects/notes"
  ],
  "plugins": {
    "spellcheck": { "enabled": true, "languages": ["en_GB", "fr_FR"] },
    "git": { "enabled": true, "autoFetchMinutes": 15 },
    "telemetry": { "enabled": false }
  }
})json"},

    {"Numbers of every kind", R"json({
  "zero": 0,
  "smallInteger": 42,
  "negativeInteger": -17,
  "largest32bit": 2147483647,
  "smallest32bit": -2147483648,
  "beyond32bit": 2147483648,
  "largest64bit": 9223372036854775807,
  "smallest64bit": -9223372036854775808,
  "largestUnsigned64bit": 18446744073709551615,
  "maxSafeInteger": 9007199254740991,
  "simpleFloat": 3.14159,
  "negativeFloat": -0.5,
  "negativeZero": -0.0,
  "withExponent": 6.02214076e23,
  "tinyExponent": 1.6e-19,
  "capitalExponent": 1E3,
  "oneThird": 0.3333333333333333,
  "largestDouble": 1.7976931348623157e308,
  "money": [19.99, 5.0, 100.25]
})json"},

    {"Unicode text", R"json({
  "english": "Hello, world",
  "german": "Grüße aus München",
  "french": "Ça coûte 5 € à l'hôtel",
  "greek": "Καλημέρα κόσμε",
  "russian": "Привет, мир",
  "hebrew": "שלום עולם",
  "arabic": "مرحبا بالعالم",
  "hindi": "नमस्ते दुनिया",
  "chinese": "你好，世界",
  "japanese": "こんにちは世界",
  "korean": "안녕하세요 세계",
  "emoji": "🌍 🚀 ✨",
  "escapedForm": "caf\u00e9 \u2192 \ud83d\ude00",
  "名前": "a member name in Japanese"
})json"},

    {"Strings with escapes", R"json({
  "quotes": "She said \"hello\"",
  "backslash": "C:\\Users\\ada\\notes.txt",
  "slash": "a\/b and a/b",
  "multiLine": "first line\nsecond line\nthird line",
  "tabs": "name\tvalue\tunit",
  "controlEscapes": "bell\u0007 backspace\b formfeed\f return\r",
  "emptyString": "",
  "spacesOnly": "   ",
  "jsonInside": "{\"nested\": [1, 2, 3]}",
  "htmlLike": "<b>bold</b> & <i>italic</i>"
})json"},

    {"GeoJSON feature collection", R"json({
  "type": "FeatureCollection",
  "features": [
    {
      "type": "Feature",
      "properties": { "name": "Eiffel Tower", "height": 330 },
      "geometry": { "type": "Point", "coordinates": [2.2945, 48.8584] }
    },
    {
      "type": "Feature",
      "properties": { "name": "Seine walk", "lengthKm": 2.4 },
      "geometry": {
        "type": "LineString",
        "coordinates": [[2.2945, 48.8584], [2.3013, 48.8611], [2.3138, 48.8638]]
      }
    },
    {
      "type": "Feature",
      "properties": { "name": "Champ de Mars", "park": true },
      "geometry": {
        "type": "Polygon",
        "coordinates": [[[2.2950, 48.8570], [2.3020, 48.8530], [2.3050, 48.8550], [2.2980, 48.8590], [2.2950, 48.8570]]]
      }
    }
  ]
})json"},

    {"Web service response", R"json({
  "status": "ok",
  "requestId": "7f3c9a2e-54b1-4c0d-9a8e-2b6f1d0c4e11",
  "page": { "number": 2, "size": 3, "totalItems": 57, "totalPages": 19 },
  "links": {
    "self": "https://api.example.com/v1/orders?page=2",
    "prev": "https://api.example.com/v1/orders?page=1",
    "next": "https://api.example.com/v1/orders?page=3"
  },
  "items": [
    {
      "id": 1004,
      "created": "2024-03-01T09:15:00Z",
      "customer": { "id": 77, "name": "Grace Hopper" },
      "lines": [
        { "sku": "KB-101", "quantity": 1, "unitPrice": 49.9 },
        { "sku": "MS-220", "quantity": 2, "unitPrice": 19.5 }
      ],
      "paid": true
    },
    {
      "id": 1005,
      "created": "2024-03-01T10:02:41Z",
      "customer": { "id": 12, "name": "Alan Turing" },
      "lines": [],
      "paid": false
    }
  ],
  "warnings": []
})json"},

    {"Folder tree (deep nesting)", R"json({
  "name": "project",
  "type": "folder",
  "children": [
    {
      "name": "src",
      "type": "folder",
      "children": [
        { "name": "main.cpp", "type": "file", "size": 2310 },
        {
          "name": "core",
          "type": "folder",
          "children": [
            { "name": "parser.cpp", "type": "file", "size": 18422 },
            { "name": "parser.h", "type": "file", "size": 1204 },
            {
              "name": "detail",
              "type": "folder",
              "children": [
                { "name": "scanner.cpp", "type": "file", "size": 9650 }
              ]
            }
          ]
        }
      ]
    },
    {
      "name": "docs",
      "type": "folder",
      "children": [
        { "name": "README.md", "type": "file", "size": 4096 }
      ]
    },
    { "name": "LICENSE", "type": "file", "size": 1075 }
  ]
})json"},

    {"Empty and special values", R"json({
  "nullValue": null,
  "trueValue": true,
  "falseValue": false,
  "emptyString": "",
  "emptyObject": {},
  "emptyArray": [],
  "arrayOfEmpties": [{}, [], "", null],
  "mixedArray": [1, "two", 3.0, true, null, { "six": 6 }, [7]],
  "matrix": [
    [1, 0, 0],
    [0, 1, 0],
    [0, 0, 1]
  ],
  "": "a member with an empty name"
})json"},
}};
