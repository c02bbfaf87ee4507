<?php
// Feed proxy of the web site: fetches an RSS or Atom feed for the page and
// answers a small JSON document ({title, icon, items}). With oembed=1 it is
// the video-title proxy instead (see youtube-proxy.php).
//
// Every address a request leads to is checked: https only, every A/AAAA
// record outside private, loopback and reserved ranges, the connection pinned
// to the checked addresses, each redirect checked again.

declare(strict_types=1);

const SORV_MAIN_ORIGIN = 'https://sorvalines.app';
// The site, the development server, and the desktop program's page (served
// from its own scheme, whose origin WebKitGTK sends as it is).
const SORV_ALLOWED_ORIGINS = [
    'https://sorvalines.app',
    'https://www.sorvalines.app',
    'http://localhost:3000',
    'http://127.0.0.1:3000',
    'vessa://localhost',
];
const SORV_USER_AGENT = 'Mozilla/5.0 (compatible; SorvalineRSS/1.0)';
const SORV_RATE_LIMIT = 60;
const SORV_RATE_WINDOW = 60;
const SORV_FEED_MAX_BYTES = 2097152;
const SORV_ICON_MAX_BYTES = 65536;
const SORV_TITLE_MAX_BYTES = 65536;
const SORV_TITLE_BODY_MAX = 4096;

final class SorvFailure extends Exception
{
    public function __construct(public readonly int $status, string $text)
    {
        parent::__construct($text);
    }
}

// ---------------------------------------------------------------------------
// Addresses

/** The IPv4 ranges no fetch may reach. */
function sorv_blocked_v4(): array
{
    return [
        '0.0.0.0/8', '10.0.0.0/8', '100.64.0.0/10', '127.0.0.0/8', '169.254.0.0/16', '172.16.0.0/12',
        '192.0.0.0/24', '192.0.2.0/24', '192.88.99.0/24', '192.168.0.0/16', '198.18.0.0/15',
        '198.51.100.0/24', '203.0.113.0/24', '224.0.0.0/4', '240.0.0.0/4',
    ];
}

/** The IPv6 ranges no fetch may reach (IPv4 inside IPv6 is unwrapped first). */
function sorv_blocked_v6(): array
{
    return ['::/128', '::1/128', 'fe80::/10', 'fc00::/7', 'ff00::/8', '100::/64', '2001:db8::/32'];
}

function sorv_in_cidr(string $packed, string $cidr): bool
{
    [$net, $bits] = explode('/', $cidr);
    $netPacked = inet_pton($net);
    if ($netPacked === false || strlen($netPacked) !== strlen($packed)) {
        return false;
    }
    $bits = (int) $bits;
    $whole = intdiv($bits, 8);
    if (substr($packed, 0, $whole) !== substr($netPacked, 0, $whole)) {
        return false;
    }
    $rest = $bits % 8;
    if ($rest === 0) {
        return true;
    }
    $mask = (0xff << (8 - $rest)) & 0xff;
    return (ord($packed[$whole]) & $mask) === (ord($netPacked[$whole]) & $mask);
}

/** The IPv4 address carried inside an IPv6 address (mapped, translated, compatible, NAT64, 6to4), or null. */
function sorv_embedded_v4(string $packed): ?string
{
    $zero = fn (int $from, int $to): bool => trim(substr($packed, $from, $to - $from), "\0") === '';
    $tail = substr($packed, 12, 4);
    if ($zero(0, 10) && substr($packed, 10, 2) === "\xff\xff") {
        return $tail;                                   // ::ffff:a.b.c.d
    }
    if ($zero(0, 8) && substr($packed, 8, 2) === "\xff\xff" && $zero(10, 12)) {
        return $tail;                                   // ::ffff:0:a.b.c.d
    }
    if ($zero(0, 12)) {
        return $tail;                                   // ::a.b.c.d (and :: and ::1)
    }
    if (substr($packed, 0, 4) === "\x00\x64\xff\x9b" && $zero(4, 12)) {
        return $tail;                                   // 64:ff9b::/96
    }
    if (substr($packed, 0, 2) === "\x20\x02") {
        return substr($packed, 2, 4);                   // 2002::/16
    }
    return null;
}

function sorv_ip_blocked(string $ip): bool
{
    if (filter_var($ip, FILTER_VALIDATE_IP) === false) {
        return true;
    }
    if (filter_var($ip, FILTER_VALIDATE_IP, FILTER_FLAG_NO_PRIV_RANGE | FILTER_FLAG_NO_RES_RANGE) === false) {
        return true;
    }
    $packed = inet_pton($ip);
    if ($packed === false) {
        return true;
    }
    if (strlen($packed) === 4) {
        foreach (sorv_blocked_v4() as $cidr) {
            if (sorv_in_cidr($packed, $cidr)) {
                return true;
            }
        }
        return false;
    }
    foreach (sorv_blocked_v6() as $cidr) {
        if (sorv_in_cidr($packed, $cidr)) {
            return true;
        }
    }
    $v4 = sorv_embedded_v4($packed);
    if ($v4 !== null) {
        return sorv_ip_blocked(inet_ntop($v4));
    }
    return false;
}

if (!function_exists('sorv_resolve')) {
    /** Every IPv4 and IPv6 address of a host name. */
    function sorv_resolve(string $host): array
    {
        $ips = [];
        foreach ([DNS_A => 'ip', DNS_AAAA => 'ipv6'] as $type => $field) {
            $records = @dns_get_record($host, $type);
            foreach ($records ?: [] as $r) {
                if (isset($r[$field])) {
                    $ips[] = $r[$field];
                }
            }
        }
        return array_values(array_unique($ips));
    }
}

if (!function_exists('sorv_pin_options')) {
    /** cURL options that make the connection use exactly the checked addresses. */
    function sorv_pin_options(string $host, int $port, array $ips): array
    {
        if (filter_var($host, FILTER_VALIDATE_IP) !== false) {
            return []; // a literal address is connected to as it is
        }
        $list = implode(',', array_map(fn ($ip) => str_contains($ip, ':') ? "[$ip]" : $ip, $ips));
        return [CURLOPT_RESOLVE => ["$host:$port:$list"]];
    }
}

/** The checked addresses of a URL; throws the failure text otherwise. */
function sorv_validate_url(string $url): array
{
    $parts = parse_url($url);
    if ($parts === false) {
        throw new SorvFailure(502, 'Invalid URL');
    }
    if (strtolower($parts['scheme'] ?? '') !== 'https') {
        throw new SorvFailure(502, 'Only HTTPS URLs are allowed');
    }
    if (($parts['host'] ?? '') === '') {
        throw new SorvFailure(502, 'Invalid URL');
    }
    if (filter_var($url, FILTER_VALIDATE_URL) === false) {
        throw new SorvFailure(502, 'Invalid URL format');
    }
    $host = strtolower($parts['host']);
    $bare = trim($host, '[]');
    if (filter_var($bare, FILTER_VALIDATE_IP) !== false) {
        $ips = [$bare];
    } else {
        $ips = sorv_resolve($host);
        if ($ips === []) {
            throw new SorvFailure(502, 'Could not resolve hostname');
        }
    }
    foreach ($ips as $ip) {
        if (sorv_ip_blocked($ip)) {
            throw new SorvFailure(502, 'URL resolves to a restricted address');
        }
    }
    return ['host' => $bare, 'port' => (int) ($parts['port'] ?? 443), 'ips' => $ips];
}

/**
 * Fetches a URL hop by hop, each hop checked and pinned. Answers
 * [body, content type, final URL, cut]; throws the failure text otherwise.
 */
function sorv_fetch(string $url, int $maxBytes, string $accept, int $timeout, int $maxRedirects, string $failure): array
{
    for ($hop = 0; ; $hop++) {
        $target = sorv_validate_url($url);
        $body = '';
        $cut = false;
        $ch = curl_init();
        $options = [
            CURLOPT_URL => $url,
            CURLOPT_PROTOCOLS => CURLPROTO_HTTPS,
            CURLOPT_FOLLOWLOCATION => false,
            CURLOPT_SSL_VERIFYPEER => true,
            CURLOPT_SSL_VERIFYHOST => 2,
            CURLOPT_PROXY => '',
            CURLOPT_USERAGENT => SORV_USER_AGENT,
            CURLOPT_HTTPHEADER => ["Accept: $accept"],
            CURLOPT_CONNECTTIMEOUT => $timeout,
            CURLOPT_TIMEOUT => $timeout,
            CURLOPT_WRITEFUNCTION => function ($ch, string $chunk) use (&$body, &$cut, $maxBytes): int {
                $room = $maxBytes - strlen($body);
                if (strlen($chunk) > $room) {
                    $body .= substr($chunk, 0, max(0, $room));
                    $cut = true;
                    return 0; // stops the transfer; what came so far counts as received
                }
                $body .= $chunk;
                return strlen($chunk);
            },
        ] + sorv_pin_options($target['host'], $target['port'], $target['ips']);
        curl_setopt_array($ch, $options);
        $ok = curl_exec($ch);
        $status = (int) curl_getinfo($ch, CURLINFO_RESPONSE_CODE);
        $type = (string) curl_getinfo($ch, CURLINFO_CONTENT_TYPE);
        $location = (string) curl_getinfo($ch, CURLINFO_REDIRECT_URL);
        curl_close($ch);
        if ($ok === false && !$cut) {
            throw new SorvFailure(502, $failure);
        }
        if ($status >= 300 && $status < 400 && $location !== '') {
            if ($hop >= $maxRedirects) {
                throw new SorvFailure(502, 'Too many redirects');
            }
            $url = $location;
            continue;
        }
        if ($body === '' || $status >= 400 || $status === 0) {
            throw new SorvFailure(502, $failure);
        }
        return ['body' => $body, 'type' => $type, 'url' => $url, 'cut' => $cut];
    }
}

// ---------------------------------------------------------------------------
// Requests

/** scheme, host and effective port of an origin or URL, or null. */
function sorv_origin_key(string $value, bool $originOnly): ?string
{
    $p = parse_url($value);
    if ($p === false || !isset($p['scheme'], $p['host'])) {
        return null;
    }
    if ($originOnly && (isset($p['path']) || isset($p['query']) || isset($p['fragment']) || isset($p['user']))) {
        return null;
    }
    $scheme = strtolower($p['scheme']);
    $port = $p['port'] ?? ($scheme === 'https' ? 443 : ($scheme === 'http' ? 80 : null));
    return $scheme . '://' . strtolower($p['host']) . ($port === null ? '' : ':' . $port);
}

function sorv_origin_listed(string $value, bool $originOnly): bool
{
    $key = sorv_origin_key($value, $originOnly);
    if ($key === null) {
        return false;
    }
    foreach (SORV_ALLOWED_ORIGINS as $allowed) {
        if (sorv_origin_key($allowed, true) === $key) {
            return true;
        }
    }
    return false;
}

/**
 * The origin check: [allowed, the Access-Control-Allow-Origin value]. A
 * request without Origin passes; the header echoes only a listed Origin.
 */
function sorv_check_origin(?string $origin, ?string $referer): array
{
    $originOk = $origin !== null && sorv_origin_listed($origin, true);
    $refererOk = $referer !== null && $referer !== '' && sorv_origin_listed($referer, false);
    $allowed = $origin === null || $originOk || $refererOk;
    return [$allowed, $originOk ? $origin : SORV_MAIN_ORIGIN];
}

/** The requested item count: the integer clamped to 1..50, 20 when absent. */
function sorv_clamp_max(mixed $value): int
{
    if ($value === null) {
        return 20;
    }
    return max(1, min(50, intval(is_string($value) ? $value : 0)));
}

/** The rate-limit directory, created private; null when it is not plainly ours. */
function sorv_rate_dir(?string $base = null): ?string
{
    $dir = rtrim($base ?? sys_get_temp_dir(), '/') . '/sorvalines-proxy-rate';
    if (!file_exists($dir) && !is_link($dir)) {
        @mkdir($dir, 0700);
    }
    $st = @lstat($dir);
    if ($st === false || ($st['mode'] & 0170000) !== 0040000) {
        return null; // missing, or a symlink or file planted in its place
    }
    $uid = function_exists('posix_geteuid') ? posix_geteuid() : getmyuid();
    if ($st['uid'] !== $uid || ($st['mode'] & 0077) !== 0) {
        return null;
    }
    return $dir;
}

/** True when the address has made its allowance of requests within the last minute. */
function sorv_rate_limited(string $address, ?int $now = null, ?string $base = null): bool
{
    $now ??= time();
    $dir = sorv_rate_dir($base);
    if ($dir === null) {
        return false;
    }
    $file = $dir . '/' . hash('sha256', $address);
    $fh = @fopen($file, 'c+');
    if ($fh === false) {
        return false;
    }
    try {
        if (!flock($fh, LOCK_EX)) {
            return false;
        }
        $times = array_filter(
            array_map('intval', explode("\n", (string) stream_get_contents($fh))),
            fn (int $t): bool => $t > $now - SORV_RATE_WINDOW,
        );
        $limited = count($times) >= SORV_RATE_LIMIT;
        if (!$limited) {
            $times[] = $now;
        }
        ftruncate($fh, 0);
        rewind($fh);
        fwrite($fh, implode("\n", $times));
        fflush($fh);
        flock($fh, LOCK_UN);
    } finally {
        fclose($fh);
    }
    if (random_int(1, 100) === 1) {
        foreach (glob($dir . '/*') ?: [] as $old) {
            if (is_file($old) && !is_link($old) && filemtime($old) < $now - 3600) {
                @unlink($old);
            }
        }
    }
    return $limited;
}

// ---------------------------------------------------------------------------
// Feeds

/** The first $n characters of a UTF-8 text. */
function sorv_cut(string $text, int $n): string
{
    if (preg_match('/^.{0,' . $n . '}/su', $text, $m) === 1) {
        return $m[0];
    }
    return substr($text, 0, $n);
}

/** Text of a node: text and CDATA only, entity references left out (never expanded). */
function sorv_text(?DOMNode $node): string
{
    if ($node === null) {
        return '';
    }
    $out = '';
    $stack = [$node];
    while ($stack !== []) {
        $n = array_pop($stack);
        if ($n->nodeType === XML_TEXT_NODE || $n->nodeType === XML_CDATA_SECTION_NODE) {
            $out .= $n->nodeValue;
        } elseif ($n->nodeType === XML_ELEMENT_NODE || $n->nodeType === XML_DOCUMENT_NODE) {
            for ($c = $n->lastChild; $c !== null; $c = $c->previousSibling) {
                $stack[] = $c;
            }
        }
    }
    return trim($out);
}

function sorv_first(DOMDocument|DOMElement $in, string $name): ?DOMElement
{
    $list = $in->getElementsByTagName($name);
    $first = $list->item(0);
    return $first instanceof DOMElement ? $first : null;
}

/** Parses feed XML without network and without entities; null when it is not XML. */
function sorv_parse_xml(string $body, bool $cut): ?DOMDocument
{
    libxml_set_external_entity_loader(static fn () => null);
    $previous = libxml_use_internal_errors(true);
    libxml_clear_errors();
    $doc = new DOMDocument();
    $doc->resolveExternals = false;
    $doc->substituteEntities = false;
    $doc->validateOnParse = false;
    // A body cut at the size limit is read as far as it goes.
    $doc->recover = $cut;
    $loaded = $body !== '' && $doc->loadXML($body, LIBXML_NONET);
    $bad = false;
    foreach (libxml_get_errors() as $error) {
        if ($error->level === LIBXML_ERR_ERROR || $error->level === LIBXML_ERR_FATAL) {
            $bad = true;
        }
    }
    libxml_clear_errors();
    libxml_use_internal_errors($previous);
    if (!$loaded || $doc->documentElement === null || ($bad && !$cut)) {
        return null;
    }
    return $doc;
}

/** The feed document as {title, items} (icon added by the caller). */
function sorv_read_feed(DOMDocument $doc, int $max, string $feedHost): array
{
    $channel = sorv_first($doc, 'channel');
    $feed = sorv_first($doc, 'feed');
    $items = [];
    if ($channel !== null) {
        foreach ($doc->getElementsByTagName('item') as $item) {
            if (count($items) >= $max) {
                break;
            }
            $items[] = [
                'title' => sorv_cut(sorv_text(sorv_first($item, 'title')), 300),
                'description' => trim(strip_tags(sorv_cut(sorv_text(sorv_first($item, 'description')), 500))),
                'link' => sorv_cut(sorv_text(sorv_first($item, 'link')), 2000),
                'pubDate' => sorv_cut(sorv_text(sorv_first($item, 'pubDate')), 100),
            ];
        }
    }
    if ($items === []) {
        foreach ($doc->getElementsByTagName('entry') as $entry) {
            if (count($items) >= $max) {
                break;
            }
            $link = sorv_first($entry, 'link');
            $summary = sorv_first($entry, 'summary') ?? sorv_first($entry, 'content');
            $date = sorv_first($entry, 'published') ?? sorv_first($entry, 'updated');
            $items[] = [
                'title' => sorv_cut(sorv_text(sorv_first($entry, 'title')), 300),
                'description' => trim(strip_tags(sorv_cut(sorv_text($summary), 500))),
                'link' => sorv_cut($link?->getAttribute('href') ?? '', 2000),
                'pubDate' => sorv_cut(sorv_text($date), 100),
            ];
        }
    }
    $title = '';
    $top = $channel ?? $feed;
    if ($top !== null) {
        $titleEl = sorv_first($top, 'title');
        $title = $titleEl !== null ? sorv_cut(sorv_text($titleEl), 200) : preg_replace('/^www\./i', '', $feedHost);
    }
    return ['title' => $title, 'items' => $items];
}

/** The image type of a favicon when its bytes and type are those of a bitmap image, else null. */
function sorv_sniff_icon(string $contentType, string $bytes): ?string
{
    $type = strtolower(trim(explode(';', $contentType)[0]));
    if (!str_starts_with($type, 'image/') || $type === 'image/svg+xml') {
        return null;
    }
    $signatures = ["\x89PNG\r\n\x1a\n", "\xff\xd8\xff", 'GIF87a', 'GIF89a', 'BM', "\x00\x00\x01\x00", "\x00\x00\x02\x00"];
    foreach ($signatures as $sig) {
        if (str_starts_with($bytes, $sig)) {
            return $type;
        }
    }
    if (str_starts_with($bytes, 'RIFF') && substr($bytes, 8, 4) === 'WEBP') {
        return $type;
    }
    return null;
}

function sorv_fetch_icon(string $finalUrl): string
{
    $host = parse_url($finalUrl, PHP_URL_HOST);
    if (!is_string($host) || $host === '') {
        return '';
    }
    $bare = trim($host, '[]');
    $hostPart = filter_var($bare, FILTER_VALIDATE_IP, FILTER_FLAG_IPV6) !== false ? "[$bare]" : $bare;
    try {
        $icon = sorv_fetch("https://$hostPart/favicon.ico", SORV_ICON_MAX_BYTES, 'image/*,*/*;q=0.5', 5, 0, 'Failed to fetch icon');
    } catch (SorvFailure) {
        return '';
    }
    $type = sorv_sniff_icon($icon['type'], $icon['body']);
    return $type === null ? '' : 'data:' . $type . ';base64,' . base64_encode($icon['body']);
}

function sorv_feed_mode(array $query): array
{
    $url = $query['url'] ?? null;
    if (!is_string($url) || $url === '') {
        throw new SorvFailure(400, 'Missing url parameter');
    }
    $max = sorv_clamp_max($query['max'] ?? null);
    $parts = parse_url($url);
    if ($parts === false) {
        throw new SorvFailure(400, 'Invalid URL');
    }
    if (strtolower($parts['scheme'] ?? '') !== 'https') {
        throw new SorvFailure(400, 'Only HTTPS URLs are allowed');
    }
    if (($parts['host'] ?? '') === '') {
        throw new SorvFailure(400, 'Invalid URL');
    }
    $fetched = sorv_fetch($url, SORV_FEED_MAX_BYTES, 'application/rss+xml, application/atom+xml, application/xml, text/xml', 10, 3, 'Failed to fetch feed');
    $doc = sorv_parse_xml($fetched['body'], $fetched['cut']);
    if ($doc === null) {
        throw new SorvFailure(502, 'Invalid XML');
    }
    $feed = sorv_read_feed($doc, $max, strtolower(trim($parts['host'], '[]')));
    return ['title' => $feed['title'], 'icon' => sorv_fetch_icon($fetched['url']), 'items' => $feed['items']];
}

// ---------------------------------------------------------------------------
// Video titles

const SORV_OEMBED_ENDPOINT_ERROR = 'oembed mode only accepts the YouTube oEmbed endpoint (https://www.youtube.com/oembed)';

function sorv_host_is(string $host, array $exact, array $withSubdomains): bool
{
    $host = strtolower(rtrim($host, '.'));
    if (in_array($host, $exact, true) || in_array($host, $withSubdomains, true)) {
        return true;
    }
    foreach ($withSubdomains as $domain) {
        if (str_ends_with($host, '.' . $domain)) {
            return true;
        }
    }
    return false;
}

/** The video URL inside a lookup URL of the oEmbed endpoint; throws the failure text otherwise. */
function sorv_title_video_url(string $lookup): string
{
    $p = parse_url($lookup);
    if (
        $p === false || strtolower($p['scheme'] ?? '') !== 'https' || isset($p['user']) || isset($p['port'])
        || !in_array(strtolower($p['host'] ?? ''), ['youtube.com', 'www.youtube.com'], true)
        || ($p['path'] ?? '') !== '/oembed'
    ) {
        throw new SorvFailure(400, SORV_OEMBED_ENDPOINT_ERROR);
    }
    parse_str($p['query'] ?? '', $q);
    $video = $q['url'] ?? null;
    if (!is_string($video)) {
        throw new SorvFailure(400, 'Not a YouTube video URL');
    }
    $v = parse_url($video);
    if (
        $v === false || !in_array(strtolower($v['scheme'] ?? ''), ['http', 'https'], true) || isset($v['user'])
        || !sorv_host_is($v['host'] ?? '', ['youtu.be'], ['youtube.com', 'youtube-nocookie.com'])
    ) {
        throw new SorvFailure(400, 'Not a YouTube video URL');
    }
    return $video;
}

function sorv_title_mode(string $method, string $body, array $query): array
{
    if (strlen($body) > SORV_TITLE_BODY_MAX) {
        throw new SorvFailure(400, SORV_OEMBED_ENDPOINT_ERROR);
    }
    $lookup = $method === 'POST' && trim($body) !== '' ? trim($body) : (is_string($query['url'] ?? null) ? $query['url'] : '');
    $video = sorv_title_video_url($lookup);
    $request = 'https://www.youtube.com/oembed?format=json&url=' . rawurlencode($video);
    try {
        $fetched = sorv_fetch($request, SORV_TITLE_MAX_BYTES, 'application/json', 5, 1, 'Failed to fetch title');
    } catch (SorvFailure) {
        throw new SorvFailure(502, 'Failed to fetch title');
    }
    $data = json_decode($fetched['body'], true);
    if (!is_array($data) || !is_string($data['title'] ?? null)) {
        throw new SorvFailure(502, 'Failed to fetch title');
    }
    $author = is_string($data['author_name'] ?? null) ? sorv_cut($data['author_name'], 200) : '';
    return ['title' => sorv_cut($data['title'], 300), 'author_name' => $author];
}

// ---------------------------------------------------------------------------
// The request

function sorv_json(array $value): string
{
    return json_encode($value, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE | JSON_INVALID_UTF8_SUBSTITUTE);
}

function sorv_answer(int $status, array $value): void
{
    http_response_code($status);
    echo sorv_json($value);
}

function sorv_main(): void
{
    header('Content-Type: application/json');
    header('X-Content-Type-Options: nosniff');
    header('Cache-Control: no-store');
    header('Vary: Origin');

    // Only the connecting address counts: forwarded headers are the client's to write.
    if (sorv_rate_limited((string) ($_SERVER['REMOTE_ADDR'] ?? ''))) {
        sorv_answer(429, ['error' => 'Rate limit exceeded. Try again in a minute.']);
        return;
    }
    $origin = isset($_SERVER['HTTP_ORIGIN']) ? (string) $_SERVER['HTTP_ORIGIN'] : null;
    $referer = isset($_SERVER['HTTP_REFERER']) ? (string) $_SERVER['HTTP_REFERER'] : null;
    [$allowed, $allowOrigin] = sorv_check_origin($origin, $referer);
    if (!$allowed) {
        sorv_answer(403, ['error' => 'Forbidden']);
        return;
    }
    header('Access-Control-Allow-Origin: ' . $allowOrigin);
    $method = strtoupper((string) ($_SERVER['REQUEST_METHOD'] ?? 'GET'));
    if ($method === 'OPTIONS') {
        header('Access-Control-Allow-Methods: GET, POST');
        header('Access-Control-Max-Age: 86400');
        http_response_code(204);
        return;
    }
    if (!function_exists('curl_init')) {
        sorv_answer(500, ['error' => 'Server misconfiguration: PHP cURL extension is required']);
        return;
    }
    try {
        if (($_GET['oembed'] ?? null) === '1') {
            $body = $method === 'POST' ? (string) file_get_contents('php://input', false, null, 0, SORV_TITLE_BODY_MAX + 1) : '';
            $answer = sorv_title_mode($method, $body, $_GET);
            header('Cache-Control: public, max-age=86400');
        } else {
            $answer = sorv_feed_mode($_GET);
        }
        sorv_answer(200, $answer);
    } catch (SorvFailure $f) {
        sorv_answer($f->status, ['error' => $f->getMessage()]);
    } catch (Throwable) {
        sorv_answer(502, ['error' => 'Failed to fetch feed']);
    }
}

if (!defined('SORV_PROXY_NO_MAIN')) {
    sorv_main();
}
