<?php
// Tables for the proxies' pure parts: blocked addresses, origins, `max`,
// title-mode URLs, favicon bytes, XML without entities, feed reading.
//   php web/tests/php/unit.php   (exit status 1 on any failure)
declare(strict_types=1);

define('SORV_PROXY_NO_MAIN', true);
require __DIR__ . '/bootstrap.php';
require __DIR__ . '/../../site/rss-proxy.php';

$failures = 0;
$checks = 0;
function check(bool $ok, string $what): void
{
    global $failures, $checks;
    $checks++;
    if (!$ok) {
        $failures++;
        fwrite(STDERR, "FAIL: $what\n");
    }
}
function same(mixed $got, mixed $want, string $what): void
{
    check($got === $want, $what . ': got ' . var_export($got, true) . ', want ' . var_export($want, true));
}
function failure_of(callable $fn): ?array
{
    try {
        $fn();
        return null;
    } catch (SorvFailure $f) {
        return [$f->status, $f->getMessage()];
    }
}

// --- Blocked addresses: every edge of every range, and the neighbours outside.
$blocked = [
    '0.0.0.0', '0.255.255.255', '10.0.0.0', '10.255.255.255', '100.64.0.0', '100.127.255.255',
    '127.0.0.0', '127.255.255.255', '169.254.0.0', '169.254.255.255', '172.16.0.0', '172.31.255.255',
    '192.0.0.0', '192.0.0.255', '192.0.2.0', '192.0.2.255', '192.88.99.0', '192.88.99.255',
    '192.168.0.0', '192.168.255.255', '198.18.0.0', '198.19.255.255', '198.51.100.0', '198.51.100.255',
    '203.0.113.0', '203.0.113.255', '224.0.0.0', '239.255.255.255', '240.0.0.0', '255.255.255.255',
    // IPv6 of its own
    '::', '::1', 'fe80::', 'febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff', 'fc00::', 'fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff',
    'ff00::', 'ff02::1', '100::', '100::ffff:ffff:ffff:ffff', '2001:db8::', '2001:db8:ffff:ffff:ffff:ffff:ffff:ffff',
    // IPv4 inside IPv6, each form
    '::ffff:127.0.0.1', '::ffff:7f00:1', '::ffff:10.1.2.3', '::ffff:0:192.168.1.1', '::ffff:0:a01:203',
    '::127.0.0.1', '::10.0.0.1', '64:ff9b::127.0.0.1', '64:ff9b::a9fe:a9fe', '2002:7f00:1::', '2002:c0a8:101::1',
    '2002:a00:1:1234::5',
    // not addresses at all
    '', 'localhost', '1.2.3', '256.1.1.1', '1.2.3.4.5', '::g', '[::1]', '01.02.03.04',
];
$public = [
    '1.1.1.1', '8.8.8.8', '9.255.255.255', '11.0.0.0', '100.63.255.255', '100.128.0.0', '126.255.255.255',
    '128.0.0.0', '169.253.255.255', '169.255.0.0', '172.15.255.255', '172.32.0.0', '192.0.1.0', '192.0.3.0',
    '192.88.98.255', '192.88.100.0', '192.167.255.255', '192.169.0.0', '198.17.255.255', '198.20.0.0',
    '198.51.99.255', '198.51.101.0', '203.0.112.255', '203.0.114.0', '223.255.255.255',
    '2606:4700:4700::1111', '2a00:1450:4001:81b::200e', '2001:4860:4860::8888', '2620:fe::fe',
    '64:ff9c::1',
];
foreach ($blocked as $ip) {
    check(sorv_ip_blocked($ip), "blocked: $ip");
}
foreach ($public as $ip) {
    check(!sorv_ip_blocked($ip), "public: $ip");
}

// A name with one public and one private address is refused; literal IPs are checked directly.
$GLOBALS['sorv_test_hosts'] = null;
putenv('SORV_TEST_NET=' . ($netFile = tempnam(sys_get_temp_dir(), 'sorvnet')));
file_put_contents($netFile, json_encode(['hosts' => ['mixed.test' => ['93.184.216.34', '10.0.0.7'], 'fine.test' => ['93.184.216.34'], 'v6.test' => ['2606:4700::1', 'fd00::1']]]));
$validation = [
    ['https://mixed.test/feed', [502, 'URL resolves to a restricted address']],
    ['https://v6.test/feed', [502, 'URL resolves to a restricted address']],
    ['https://nowhere.test/feed', [502, 'Could not resolve hostname']],
    ['https://127.0.0.1/feed', [502, 'URL resolves to a restricted address']],
    ['https://[::ffff:127.0.0.1]/feed', [502, 'URL resolves to a restricted address']],
    ['http://fine.test/feed', [502, 'Only HTTPS URLs are allowed']],
    ['https:///feed', [502, 'Invalid URL']],
    ['https://fine.test:99999/feed', [502, 'Invalid URL']],
    ['https://fine_test!/feed', [502, 'Invalid URL format']],
    ['https://fine.test/feed', null],
];
foreach ($validation as [$url, $want]) {
    same(failure_of(fn () => sorv_validate_url($url)), $want, "validate $url");
}
unlink($netFile);

// --- Origins
$origins = [
    // [Origin, Referer, allowed, Access-Control-Allow-Origin]
    ['https://sorvalines.app', null, true, 'https://sorvalines.app'],
    ['https://sorvalines.app:443', null, true, 'https://sorvalines.app:443'],
    ['https://SORVALINES.app', null, true, 'https://SORVALINES.app'],
    ['https://www.sorvalines.app', null, true, 'https://www.sorvalines.app'],
    ['http://localhost:3000', null, true, 'http://localhost:3000'],
    ['vessa://localhost', null, true, 'vessa://localhost'],
    ['https://sorvalines.app.evil.com', null, false, 'https://sorvalines.app'],
    ['https://site.example.evil.com', null, false, 'https://sorvalines.app'],
    ['https://evil.sorvalines.app', null, false, 'https://sorvalines.app'],
    ['http://sorvalines.app', null, false, 'https://sorvalines.app'],
    ['https://sorvalines.app:8443', null, false, 'https://sorvalines.app'],
    ['http://localhost', null, false, 'https://sorvalines.app'],
    ['null', null, false, 'https://sorvalines.app'],
    ['https://sorvalines.app/path', null, false, 'https://sorvalines.app'],
    // A listed Referer lets the request through; the header still names the site only.
    ['https://evil.example', 'https://sorvalines.app/board/1', true, 'https://sorvalines.app'],
    ['null', 'https://www.sorvalines.app/', true, 'https://sorvalines.app'],
    ['https://evil.example', 'https://sorvalines.app.evil.com/', false, 'https://sorvalines.app'],
    // No Origin: direct use.
    [null, null, true, 'https://sorvalines.app'],
    [null, 'https://evil.example/', true, 'https://sorvalines.app'],
];
foreach ($origins as [$origin, $referer, $allowed, $acao]) {
    same(sorv_check_origin($origin, $referer), [$allowed, $acao], 'origin ' . var_export($origin, true) . ' referer ' . var_export($referer, true));
}

// --- max
foreach ([[null, 20], ['-5', 1], ['0', 1], ['1', 1], ['20', 20], ['50', 50], ['51', 50], ['500', 50], ['abc', 1], ['7.9', 7], [['x'], 1]] as [$in, $want]) {
    same(sorv_clamp_max($in), $want, 'max ' . var_export($in, true));
}

// --- Title-mode lookup URLs
$endpoint = [400, SORV_OEMBED_ENDPOINT_ERROR];
$notVideo = [400, 'Not a YouTube video URL'];
$enc = fn (string $v) => 'https://www.youtube.com/oembed?format=json&url=' . rawurlencode($v);
$titles = [
    [$enc('https://www.youtube.com/watch?v=abc'), 'https://www.youtube.com/watch?v=abc'],
    ['https://youtube.com/oembed?url=' . rawurlencode('https://youtu.be/abc'), 'https://youtu.be/abc'],
    [$enc('http://m.youtube.com/watch?v=abc'), 'http://m.youtube.com/watch?v=abc'],
    [$enc('https://www.youtube-nocookie.com/embed/abc'), 'https://www.youtube-nocookie.com/embed/abc'],
    [$enc('https://youtube.com.evil.com/watch?v=abc'), $notVideo],
    [$enc('https://evilyoutube.com/watch?v=abc'), $notVideo],
    [$enc('https://notyoutu.be/abc'), $notVideo],
    [$enc('https://www.youtube.com@evil.com/watch'), $notVideo],
    [$enc('javascript:alert(1)//youtube.com'), $notVideo],
    [$enc('ftp://youtube.com/x'), $notVideo],
    ['https://www.youtube.com/oembed?format=json', $notVideo],
    ['http://www.youtube.com/oembed?url=' . rawurlencode('https://youtu.be/abc'), $endpoint],
    ['https://m.youtube.com/oembed?url=' . rawurlencode('https://youtu.be/abc'), $endpoint],
    ['https://www.youtube.com/oembed/x?url=' . rawurlencode('https://youtu.be/abc'), $endpoint],
    ['https://www.youtube.com:8443/oembed?url=' . rawurlencode('https://youtu.be/abc'), $endpoint],
    ['https://www.youtube.com.evil.com/oembed?url=' . rawurlencode('https://youtu.be/abc'), $endpoint],
    ['https://evil.com/oembed?url=' . rawurlencode('https://youtu.be/abc'), $endpoint],
    ['', $endpoint],
];
foreach ($titles as [$lookup, $want]) {
    $got = failure_of(fn () => sorv_title_video_url($lookup)) ?? sorv_title_video_url($lookup);
    same($got, $want, "title lookup $lookup");
}
same(failure_of(fn () => sorv_title_mode('POST', str_repeat('a', 4097), [])), $endpoint, 'title body over 4096 bytes');

// --- Favicon bytes
$icons = [
    ['image/png', "\x89PNG\r\n\x1a\n....", 'image/png'],
    ['image/jpeg', "\xff\xd8\xff\xe0..", 'image/jpeg'],
    ['image/gif', 'GIF89a...', 'image/gif'],
    ['image/gif', 'GIF87a...', 'image/gif'],
    ['image/webp', 'RIFF....WEBPVP8 ', 'image/webp'],
    ['image/bmp', 'BM......', 'image/bmp'],
    ['image/x-icon', "\x00\x00\x01\x00\x01\x00", 'image/x-icon'],
    ['image/vnd.microsoft.icon; charset=binary', "\x00\x00\x02\x00", 'image/vnd.microsoft.icon'],
    ['image/svg+xml', '<svg xmlns="http://www.w3.org/2000/svg"/>', null],
    ['image/png', '<!doctype html><html>', null],
    ['text/html', "\x89PNG\r\n\x1a\n", null],
    ['', "\x89PNG\r\n\x1a\n", null],
    ['image/webp', 'RIFF....WAVE', null],
    ['image/png', '', null],
];
foreach ($icons as [$type, $bytes, $want]) {
    same(sorv_sniff_icon($type, $bytes), $want, "icon $type " . bin2hex(substr($bytes, 0, 4)));
}

// --- XML: no entity is expanded and no request is made while parsing.
$listener = stream_socket_server('tcp://127.0.0.1:0', $errno, $errstr);
$port = (int) substr(strrchr(stream_socket_get_name($listener, false), ':'), 1);
$xxe = <<<XML
<?xml version="1.0"?>
<!DOCTYPE rss [
  <!ENTITY local SYSTEM "file:///etc/passwd">
  <!ENTITY remote SYSTEM "http://127.0.0.1:$port/xxe">
  <!ENTITY % param SYSTEM "http://127.0.0.1:$port/dtd"> %param;
  <!ENTITY inner "EXPANDED">
]>
<rss><channel><title>T &inner;</title>
<item><title>a &local; b</title><description>&remote;</description><link>https://x.example/1</link></item>
</channel></rss>
XML;
$doc = sorv_parse_xml($xxe, false);
check($doc !== null, 'XXE document still reads');
if ($doc !== null) {
    $feed = sorv_read_feed($doc, 20, 'x.example');
    same($feed['title'], 'T', 'internal entity not expanded');
    same($feed['items'][0]['title'], 'a  b', 'file entity not expanded');
    same($feed['items'][0]['description'], '', 'remote entity not expanded');
}
stream_set_blocking($listener, false);
check(@stream_socket_accept($listener, 0.3) === false, 'no request made while parsing');
fclose($listener);

// --- Feeds
$rss = '<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>' . str_repeat('é', 250) . '</title>'
    . '<item><title>One &amp; <![CDATA[<b>two</b>]]></title><description>&lt;p&gt;Hello &lt;b&gt;world&lt;/b&gt;&lt;/p&gt;</description>'
    . '<link>https://blog.example/1</link><pubDate>Tue, 10 Jun 2025 04:00:00 GMT</pubDate></item>'
    . '<item><title>No date</title></item><item><title>Third</title></item></channel></rss>';
$feed = sorv_read_feed(sorv_parse_xml($rss, false), 2, 'www.blog.example');
same(mb_strlen_fallback($feed['title']), 200, 'channel title cut to 200 characters');
same(count($feed['items']), 2, 'items cut to max');
same($feed['items'][0], ['title' => 'One & <b>two</b>', 'description' => 'Hello world', 'link' => 'https://blog.example/1', 'pubDate' => 'Tue, 10 Jun 2025 04:00:00 GMT'], 'rss item');
same($feed['items'][1], ['title' => 'No date', 'description' => '', 'link' => '', 'pubDate' => ''], 'rss item with missing fields');

$long = '<rss><channel><item><description>' . htmlspecialchars('<p>' . str_repeat('x', 498) . '</p>tail') . '</description></item></channel></rss>';
same(sorv_read_feed(sorv_parse_xml($long, false), 20, 'h')['items'][0]['description'], str_repeat('x', 497), 'description cut to 500, then tags removed');
same(sorv_read_feed(sorv_parse_xml('<rss><channel><item/></channel></rss>', false), 20, 'www.news.example')['title'], 'news.example', 'no title: the host without www.');

$atom = '<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom"><title>Atom feed</title>'
    . '<entry><title>E1</title><link href="https://a.example/e1"/><content type="html">&lt;i&gt;c&lt;/i&gt;</content><updated>2025-01-02T03:04:05Z</updated></entry>'
    . '<entry><title>E2</title><link rel="alternate" href="https://a.example/e2"/><summary>S</summary><content>C</content><published>2025-01-01T00:00:00Z</published><updated>2025-02-01T00:00:00Z</updated></entry></feed>';
$feed = sorv_read_feed(sorv_parse_xml($atom, false), 20, 'a.example');
same($feed['title'], 'Atom feed', 'atom title');
same($feed['items'], [
    ['title' => 'E1', 'description' => 'c', 'link' => 'https://a.example/e1', 'pubDate' => '2025-01-02T03:04:05Z'],
    ['title' => 'E2', 'description' => 'S', 'link' => 'https://a.example/e2', 'pubDate' => '2025-01-01T00:00:00Z'],
], 'atom entries');
same(sorv_read_feed(sorv_parse_xml('<html><body>x</body></html>', false), 20, 'h'), ['title' => '', 'items' => []], 'neither RSS nor Atom');

// A body cut at the limit is read as far as it goes; a whole body that is not XML is refused.
$cutBody = substr($rss, 0, strpos($rss, '<item><title>Third'));
$cutDoc = sorv_parse_xml($cutBody . '<item><title>Thi', true);
check($cutDoc !== null, 'cut body still parses');
same($cutDoc === null ? 0 : count(sorv_read_feed($cutDoc, 20, 'h')['items']), 3, 'cut body keeps its complete items');
same(sorv_parse_xml($cutBody, false), null, 'the same bytes, not cut, are invalid XML');
same(sorv_parse_xml('not xml at all', false), null, 'not XML');
same(sorv_parse_xml('', false), null, 'empty body');
check(sorv_parse_xml('<rss><channel><title>x</title></channel></rss><!-- warn -->', false) !== null, 'trailing comment is fine');

function mb_strlen_fallback(string $s): int
{
    return preg_match_all('/./su', $s);
}

// --- Rate-limit files: named by a hash of the address, in a private directory we own.
$tmp = sys_get_temp_dir() . '/sorv-rate-' . bin2hex(random_bytes(4));
mkdir($tmp, 0700);
for ($i = 0; $i < 60; $i++) {
    check(!sorv_rate_limited('203.0.113.9', 1000, $tmp), "request $i passes");
}
check(sorv_rate_limited('203.0.113.9', 1000, $tmp), '61st request limited');
check(!sorv_rate_limited('203.0.113.10', 1000, $tmp), 'another address passes');
check(!sorv_rate_limited('203.0.113.9', 1061, $tmp), 'a minute later it passes again');
check(is_file("$tmp/sorvalines-proxy-rate/" . hash('sha256', '203.0.113.9')), 'file named by the hash of the address');
same(fileperms("$tmp/sorvalines-proxy-rate") & 0777, 0700, 'directory mode');
// A symlink planted in the directory's place is not used.
$tmp2 = sys_get_temp_dir() . '/sorv-rate-' . bin2hex(random_bytes(4));
mkdir($tmp2, 0700);
mkdir("$tmp2/elsewhere", 0700);
symlink("$tmp2/elsewhere", "$tmp2/sorvalines-proxy-rate");
same(sorv_rate_dir($tmp2), null, 'planted symlink refused');
for ($i = 0; $i < 61; $i++) {
    sorv_rate_limited('203.0.113.9', 1000, $tmp2);
}
same(glob("$tmp2/elsewhere/*"), [], 'nothing written through the symlink');
chmod("$tmp2/elsewhere", 0700);
exec('rm -rf ' . escapeshellarg($tmp) . ' ' . escapeshellarg($tmp2));

echo "$checks checks, $failures failed\n";
exit($failures === 0 ? 0 : 1);
