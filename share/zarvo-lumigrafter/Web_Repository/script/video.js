// Slide-show engine of the web albums. The album appends its own functions (ingrandisci,
// writeArticle) and its data comes from picdata.js: arrNews, arrPicNames, First, Last.

// 1 while a show is playing, 0 while it stands on one picture.
var stateSlideshow = 0;
var zlShowTimer = null;

// Whether this browser can build the slide-show document in the main frame.
function ihtmlGetSupported() {
  return !!(window.document && document.getElementById && window.open);
}

function zlStopTimer() {
  if (zlShowTimer !== null) {
    clearTimeout(zlShowTimer);
    zlShowTimer = null;
  }
}

function zlInterval(interval) {
  var t = parseInt(interval, 10);
  return (isNaN(t) || t < 1000) ? 6000 : t;
}

// Shows picture first (1-based) and, while first < last, the following ones every interval ms.
function runPage(first, last, interval) {
  zlStopTimer();
  var count = (typeof arrNews !== "undefined") ? arrNews.length : 0;
  if (count === 0) return;
  first = parseInt(first, 10);
  last = parseInt(last, 10);
  if (isNaN(first) || first < 1) first = 1;
  if (first > count) first = count;
  if (isNaN(last)) last = first;
  stateSlideshow = first < last ? 1 : 0;
  var layer = document.getElementById("newsLayer");
  if (!layer) return;
  layer.innerHTML = writeArticle(first - 1);
  layer.style.visibility = "visible";
  if (first < last && first < count) {
    var wait = zlInterval(interval);
    zlShowTimer = setTimeout(function () {
      var sel = document.getElementById("tempo");
      runPage(first + 1, last, sel ? sel.value : wait);
    }, wait);
  } else {
    stateSlideshow = 0;
  }
}

// Stops the show on picture i (1-based); j and interval are kept for the callers' signature.
function ferma(i, j, interval) {
  zlStopTimer();
  stateSlideshow = 0;
  var layer = document.getElementById("newsLayer");
  var count = (typeof arrNews !== "undefined") ? arrNews.length : 0;
  i = parseInt(i, 10);
  if (!layer || count === 0 || isNaN(i)) return;
  if (i < 1) i = 1;
  if (i > count) i = count;
  layer.innerHTML = writeArticle(i - 1);
  layer.style.visibility = "visible";
}

