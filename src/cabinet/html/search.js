// The archive's search: reads the index files the program wrote (search/*.js,
// loaded as scripts, which browsers allow from the disk where they refuse
// fetch()), finds the messages that hold every word typed, the start of a
// word being enough, and lists them. Nothing leaves the page: no request but
// for the archive's own files, and the results are made as text nodes.
(function () {
  "use strict";
  var info = window.drombixInfo;
  var shards = {};      // shard name -> sorted lines "word\tpostings"
  var meta = {};        // chunk number -> rows "subject\twho\tdate\tfolder\tattach"
  var waiting = {};     // file -> callbacks
  var loaded = {};      // file -> true once loaded (or failed)
  var hasShard = {};
  var results = [];
  var shown = 0;
  var generation = 0;
  var PAGE = 50;
  info.shards.forEach(function (s) { hasShard[s] = true; });

  window.drombixSearch = {
    words: function (name, text) {
      var lines = text.split("\n");
      if (lines.length && lines[lines.length - 1] === "") lines.pop();
      shards[name] = lines;
    },
    meta: function (n, text) {
      var rows = text.split("\n");
      meta[n] = rows;
    }
  };

  function load(file, done) {
    if (loaded[file]) { done(); return; }
    if (waiting[file]) { waiting[file].push(done); return; }
    waiting[file] = [done];
    var s = document.createElement("script");
    s.src = "search/" + file;
    var finish = function () {
      loaded[file] = true;
      var list = waiting[file];
      delete waiting[file];
      list.forEach(function (f) { f(); });
    };
    s.onload = finish;
    s.onerror = finish;
    document.head.appendChild(s);
  }

  function loadAll(files, done) {
    var left = files.length;
    if (left === 0) { done(); return; }
    files.forEach(function (f) { load(f, function () { if (--left === 0) done(); }); });
  }

  // Folded as the program folds the words it indexes.
  var LATIN1 = ["a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
                "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "ss",
                "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
                "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "y"];
  function fold(cp) {
    if ((cp >= 97 && cp <= 122) || (cp >= 48 && cp <= 57)) return String.fromCharCode(cp);
    if (cp >= 65 && cp <= 90) return String.fromCharCode(cp + 32);
    if (cp >= 0xC0 && cp <= 0xFF) return LATIN1[cp - 0xC0];
    if (cp < 0x100) return "";
    if (cp === 0x152 || cp === 0x153) return "oe";
    if (cp === 0x160 || cp === 0x161) return "s";
    if (cp === 0x17D || cp === 0x17E) return "z";
    if (cp === 0x178) return "y";
    if ((cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE00 && cp <= 0xFE6F) ||
        (cp >= 0xFF00 && cp <= 0xFF0F) || cp >= 0xFFF0) return "";
    return String.fromCodePoint(cp);
  }
  function utf8(s) { return unescape(encodeURIComponent(s)); }
  function words(q) {
    var out = [], w = "";
    var end = function () {
      var b = utf8(w).length;
      if (b >= 2 && b <= 32 && out.indexOf(w) < 0) out.push(w);
      w = "";
    };
    for (var i = 0; i < q.length; i++) {
      var cp = q.codePointAt(i);
      if (cp > 0xFFFF) i++;
      var f = fold(cp);
      if (f === "") end(); else w += f;
    }
    end();
    return out;
  }
  function shardOf(w) {
    var b = utf8(w);
    var hex = function (c) { return ("0" + c.charCodeAt(0).toString(16)).slice(-2); };
    return hex(b[0]) + hex(b[1]);
  }
  // Lines sorted by the word's bytes; the words are compared as UTF-8.
  function lower(lines, w) {
    var lo = 0, hi = lines.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      var t = lines[mid];
      var word = t.slice(0, t.indexOf("\t"));
      if (utf8(word) < utf8(w)) lo = mid + 1; else hi = mid;
    }
    return lo;
  }
  function postings(line, into) {
    var list = line.slice(line.indexOf("\t") + 1).split(",");
    var n = 0;
    for (var i = 0; i < list.length; i++) { n += parseInt(list[i], 36); into[n] = true; }
  }
  function matches(w) {
    var lines = shards[shardOf(w)] || [];
    var set = {};
    for (var i = lower(lines, w); i < lines.length; i++) {
      var line = lines[i];
      if (line.lastIndexOf(w, 0) !== 0) break;
      postings(line, set);
    }
    return set;
  }

  var form = document.getElementById("searchform");
  var input = document.getElementById("q");
  var status = document.getElementById("status");
  var list = document.getElementById("results");
  var more = document.getElementById("more");

  function pagePath(n) { return "m/" + Math.floor(n / info.perFolder) + "/" + n + ".html"; }

  function render(upto, gen, done) {
    var chunks = [];
    for (var i = shown; i < upto; i++) {
      var c = "m-" + Math.floor((results[i] - 1) / info.perChunk) + ".js";
      if (chunks.indexOf(c) < 0) chunks.push(c);
    }
    loadAll(chunks, function () {
      if (gen !== generation) return;
      for (var i = shown; i < upto; i++) {
        var n = results[i];
        var c = Math.floor((n - 1) / info.perChunk);
        var row = ((meta[c] || [])[(n - 1) % info.perChunk] || "").split("\t");
        var li = document.createElement("li");
        var a = document.createElement("a");
        a.href = pagePath(n);
        a.textContent = row[0] || "(no subject)";
        li.appendChild(a);
        var m = document.createElement("span");
        m.className = "meta";
        var folder = info.folders[(parseInt(row[3], 10) || 1) - 1] || "";
        m.textContent = [row[1] || "", row[2] || "", folder].filter(function (x) { return x; }).join(" \u00b7 ") +
          (row[4] === "1" ? " \u00b7 attachment" : "");
        li.appendChild(m);
        list.appendChild(li);
      }
      shown = upto;
      more.hidden = shown >= results.length;
      if (done) done();
    });
  }

  function search(q) {
    var gen = ++generation;
    var ws = words(q);
    list.textContent = "";
    results = [];
    shown = 0;
    more.hidden = true;
    if (ws.length === 0) {
      status.textContent = q.trim() === "" ? "" : "Type at least two letters of a word.";
      return;
    }
    var files = [];
    for (var i = 0; i < ws.length; i++) {
      var s = shardOf(ws[i]);
      if (!hasShard[s]) { status.textContent = "No message holds \u201c" + ws[i] + "\u201d."; return; }
      if (files.indexOf("w-" + s + ".js") < 0) files.push("w-" + s + ".js");
    }
    status.textContent = "Searching\u2026";
    var started = Date.now();
    loadAll(files, function () {
      if (gen !== generation) return;
      var found = null;
      ws.forEach(function (w) {
        var set = matches(w);
        if (found === null) { found = set; return; }
        var both = {};
        for (var k in found) if (set[k]) both[k] = true;
        found = both;
      });
      results = Object.keys(found).map(Number).sort(function (a, b) { return a - b; });
      status.textContent = results.length === 0 ? "No message holds all of: " + ws.join(", ") + "." :
        results.length + (results.length === 1 ? " message holds " : " messages hold ") + ws.join(", ") + ".";
      render(Math.min(PAGE, results.length), gen, function () {
        status.setAttribute("data-ms", String(Date.now() - started));
      });
    });
  }

  var timer = 0;
  function remember(q) {
    try { history.replaceState(null, "", "search.html" + (q ? "?q=" + encodeURIComponent(q) : "")); } catch (e) { /* a file: page may refuse it */ }
  }
  input.addEventListener("input", function () {
    clearTimeout(timer);
    timer = setTimeout(function () { search(input.value); }, 120);
  });
  form.addEventListener("submit", function (e) {
    e.preventDefault();
    clearTimeout(timer);
    remember(input.value);
    search(input.value);
  });
  more.addEventListener("click", function () { render(Math.min(shown + PAGE, results.length), generation); });

  var params = new URLSearchParams(location.search);
  var q = params.get("q");
  if (q) { input.value = q; search(q); }
  input.focus();
}());
